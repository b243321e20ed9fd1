/*
 * Tests URL::parse on full and partial texts, the texts it refuses, and file URLs built from paths
 * holding characters a URL must escape. URLComponents is checked too: setQueryItems replaces only
 * the query and queryItems reads it back. absoluteString and string must give back the parsed text
 * unchanged, escapes included.
 */
#include <gtest/gtest.h>

#include "platform/foundation/URL.h"
#include "platform/foundation/URLComponents.h"

using foundation::URL;
using foundation::URLComponents;
using foundation::URLQueryItem;

TEST(URLTests, ParsesTheParts)
{
    auto url = URL::parse("https://user@example.com:8443/a%20b/c/?q=1&r#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "example.com");
    // The path is percent-decoded and its trailing slash dropped: "/a%20b/c/" reads as "/a b/c".
    EXPECT_EQ(url->path(), "/a b/c");
    EXPECT_EQ(url->query(), "q=1&r");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->absoluteString(), "https://user@example.com:8443/a%20b/c/?q=1&r#frag");
    // The brackets of an IPv6 literal are not part of the host.
    EXPECT_EQ(URL::parse("https://[::1]/")->host(), "::1");
}

TEST(URLTests, AnEmptyAuthorityHasTheEmptyHost)
{
    // For an empty host uriparser points at a text of its own, not into ours: reading it must not
    // take a slice of our text from that pointer.
    struct Case {
        const char* text;
        const char* host;
        const char* path;
    };
    // An empty authority gives an empty host, while the path and absoluteString keep the text as
    // written.
    const Case cases[] = {
        {"https:///path", "", "/path"},
        {"file:///tmp", "", "/tmp"},
        {"https://host/x", "host", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->absoluteString(), c.text);
    }
}

TEST(URLTests, RefusesWhatIsNotAURL)
{
    // Refused: a raw space, a bad escape (%zz), a port above 65535 or with letters, a space in the
    // scheme, a control character, an unclosed bracket and raw non-ASCII bytes.
    for (const char* text : {"", "https://example.com/a b", "https://exa mple.com", "https://example.com/%zz",
             "https://example.com:99999/", "https://example.com:12ab/", "ht tp://x", "https://example.com/\n",
             "https://[::1/", "https://example.com/\xC3\xA9"}) {
        EXPECT_FALSE(URL::parse(text)) << text;
    }
}

TEST(URLTests, FileURLsRoundTripUnsafeCharacters)
{
    // Left raw, # would start a fragment, % an escape and ? a query; path() must still give the
    // file path back.
    auto url = URL::fileURL("/tmp/a b/#x%y?.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/tmp/a b/#x%y?.txt");
    EXPECT_TRUE(URL::parse(url.absoluteString()));
}

TEST(URLComponentsTests, QueryItemsSurviveTheTrip)
{
    auto components = URLComponents::parse("https://example.com/path");
    ASSERT_TRUE(components);
    // A URL without a query reads as nullopt, distinct from an empty list.
    EXPECT_EQ(components->queryItems(), std::nullopt);
    // Names and values holding &, =, +, # and spaces, one item without a value and one with an
    // empty value must all read back equal after the text is parsed again.
    std::vector<URLQueryItem> items{{"a&b", "c=d +#"}, {"flag", std::nullopt}, {"empty", ""}};
    components->setQueryItems(items);
    const std::string text = components->string();
    auto url = URL::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(URLComponents(*url).queryItems(), items);

    // nullopt removes the query together with its '?'.
    components->setQueryItems(std::nullopt);
    EXPECT_EQ(components->string(), "https://example.com/path");
}

TEST(URLComponentsTests, OnlyTheQueryChanges)
{
    // The escaped host and fragment must stay exactly as written; only the query is rebuilt.
    auto components = URLComponents::parse("https://u@ex%61mple.com:8443/a%20b?old=1#frag%20x");
    ASSERT_TRUE(components);
    components->setQueryItems(std::vector<URLQueryItem>{{"q", "a b"}});
    EXPECT_EQ(components->string(), "https://u@ex%61mple.com:8443/a%20b?q=a%20b#frag%20x");
    // An empty list keeps the '?' with nothing after it, unlike nullopt.
    components->setQueryItems(std::vector<URLQueryItem>{});
    EXPECT_EQ(components->string(), "https://u@ex%61mple.com:8443/a%20b?#frag%20x");
    // A reference that is only a fragment parses and prints back unchanged.
    EXPECT_EQ(URLComponents::parse("#top")->string(), "#top");
}
