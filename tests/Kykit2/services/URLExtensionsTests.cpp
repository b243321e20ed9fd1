/*
 * Tests the URL helpers. makeURL ends the process on ill-formed text, and appendQueryItem
 * percent-escapes values and writes a bare name for none. dataContentsOf reads files and reports
 * failures in the Cocoa error domain. fetchDecodable fetches a body through a URLSession and
 * decodes it with the chosen key, data and date strategies. The fetch tests run against a local
 * HTTPS server that only sessions built by sessionTrusting accept, and each body sits under its
 * own path so the request count per path can be checked.
 */
#include <gtest/gtest.h>

#include "Kykit2/services/URLExtensions.h"
#include "support/LocalHTTPSServer.h"
#include "support/TempHome.h"

using foundation::JSONDecoder;
using foundation::NSError;
using foundation::URL;
using foundation::URLComponents;

namespace {

// Decoded value shared by the fetch tests. decode reads the three fields by their camel-case
// names, so a key strategy must map the payload's keys onto these names, and r.result yields
// either a Settings or the decoding error the failure test checks.
struct Settings {
    std::string appName;
    foundation::Date updated;
    foundation::Data icon;

    static std::expected<Settings, NSError> decode(const foundation::JSONReader& r)
    {
        return r.result(Settings {r["appName"].value<std::string>(), r["updated"].value<foundation::Date>(),
            r["icon"].value<foundation::Data>()});
    }
};

// A session that trusts the test server's own certificate.
foundation::URLSession sessionTrusting(const testing_support::LocalHTTPSServer& server)
{
    foundation::URLSession::Configuration configuration;
    // Pointing the certificate authorities at the server's own certificate file is what lets these
    // sessions reach it; URLSession::shared() lacks it and fails with the untrusted-certificate
    // code checked below.
    configuration.certificateAuthorities = server.certificateFile();
    return foundation::URLSession(configuration);
}

} // namespace

TEST(URLExtensionsTests, MakeURLOfAFixedText)
{
    EXPECT_EQ(kykit::makeURL("https://example.com/app?id=1").host(), "example.com");
    // A scheme with nothing after the colon is accepted too.
    EXPECT_EQ(kykit::makeURL("app-settings:").scheme(), "app-settings");
}

TEST(URLExtensionsDeathTest, MakeURLOfAnIllFormedTextStops)
{
    // On an ill-formed text makeURL ends the process, and its message carries the offending text,
    // here a host containing a space.
    EXPECT_DEATH(kykit::makeURL("https://exa mple.com"), "ill-formed URL: https://exa mple.com");
}

TEST(URLExtensionsTests, AppendQueryItem)
{
    auto components = *URLComponents::parse("https://example.com/p");
    kykit::appendQueryItem(components, "at", "1vTq8k");
    EXPECT_EQ(components.queryItems(), (std::vector<foundation::URLQueryItem>{{"at", "1vTq8k"}}));
    // A none value appends the bare name with no equals sign. The value of q is percent-escaped,
    // so its ampersand and space cannot split or end the query, as the expected string shows.
    kykit::appendQueryItem(components, "flag", std::nullopt);
    kykit::appendQueryItem(components, "q", "a&b c");
    EXPECT_EQ(components.string(), "https://example.com/p?at=1vTq8k&flag&q=a%26b%20c");
}

TEST(URLExtensionsTests, DataContentsOfAFile)
{
    auto dir = testing_support::makeTempDir("data");
    // The body holds an embedded zero byte, so the std::string is built with an explicit length of
    // 3; the mappedIfSafe read must return all three bytes.
    testing_support::writeFile(dir / "list.json", std::string("a\0b", 3));
    auto data = kykit::dataContentsOf(URL::fileURL(dir / "list.json"), kykit::ReadingOptions::mappedIfSafe);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, (foundation::Data{'a', 0, 'b'}));

    // Each failure is paired with its Cocoa code: a missing file, a directory in place of a file,
    // and an https URL, which dataContentsOf also fails on with its own code.
    const std::pair<URL, long> failures[] = {
        {URL::fileURL(dir / "missing.json"), 260},
        {URL::fileURL(dir), 256},
        {*URL::parse("https://example.com/list.json"), 262},
    };
    for (const auto& [url, code] : failures) {
        auto result = kykit::dataContentsOf(url);
        ASSERT_FALSE(result) << url.absoluteString();
        EXPECT_EQ(result.error().code(), code) << url.absoluteString();
        EXPECT_EQ(result.error().domain(), "NSCocoaErrorDomain");
    }
}

TEST(URLExtensionsTests, FetchDecodableDecodesWithTheGivenStrategies)
{
    using Key = JSONDecoder::KeyDecodingStrategy;
    using Bytes = JSONDecoder::DataDecodingStrategy;
    using When = JSONDecoder::DateDecodingStrategy;
    struct Case {
        const char* body;
        Key key;
        Bytes bytes;
        When when;
        double updatedSince1970;
    };
    // Each payload comes with strategies that fit it. The first reads 10 as seconds past the
    // platform's reference date, which is 978307210 seconds since 1970. The second reads 1000
    // milliseconds as 1 second and the icon as an array of byte values. The third shows snake-case
    // conversion maps APP_NAME to appName. The fourth's ISO 8601 time at +01:00 on the second day
    // is 86400 seconds after 1970 in UTC.
    const Case cases[] = {
        {R"({"appName": "Bivista", "updated": 10, "icon": "aGk="})", Key::useDefaultKeys, Bytes::base64,
            When::deferredToDate, 978307210},
        {R"({"app_name": "Bivista", "updated": 1000, "icon": [104, 105]})", Key::convertFromSnakeCase,
            Bytes::deferredToData, When::millisecondsSince1970, 1},
        {R"({"APP_NAME": "Bivista", "updated": 86400, "icon": "aGk="})", Key::convertFromSnakeCase, Bytes::base64,
            When::secondsSince1970, 86400},
        {R"({"appName": "Bivista", "updated": "1970-01-02T01:00:00+01:00", "icon": [104, 105]})", Key::useDefaultKeys,
            Bytes::deferredToData, When::iso8601, 86400},
    };
    testing_support::LocalHTTPSServer server;
    auto session = sessionTrusting(server);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.body);
        // A distinct path per case makes the request count checked after the fetch belong to this
        // case alone.
        const std::string path = "/settings" + std::to_string(i) + ".json";
        server.setBody(path, c.body);
        auto settings = kykit::fetchDecodable<Settings>(session, *URL::parse(server.url(path)), c.key, c.bytes, c.when);
        ASSERT_TRUE(settings) << settings.error().localizedDescription();
        EXPECT_EQ(settings->appName, "Bivista");
        EXPECT_EQ(settings->updated.timeIntervalSince1970, c.updatedSince1970);
        EXPECT_EQ(settings->icon, (foundation::Data{'h', 'i'}));
        EXPECT_EQ(server.requests(path), 1);
    }
}

TEST(URLExtensionsTests, FetchDecodablePassesDecodingErrorsOnAndDecodesAnErrorPageLikeAnyBody)
{
    testing_support::LocalHTTPSServer server;
    auto session = sessionTrusting(server);
    // A payload in snake case read with the default keys lacks "appName"; an ISO 8601 date with
    // fractions of a second is refused by the ISO 8601 strategy, as the platform's decoder does.
    server.setBody("/snake.json", R"({"app_name": "Bivista", "updated": 1, "icon": ""})");
    server.setBody("/fraction.json", R"({"appName": "Bivista", "updated": "2020-01-01T00:00:00.5Z", "icon": ""})");
    server.setBody("/page.html", "<html>Internal Server Error</html>", 500);
    // Each failure keeps the Cocoa domain but has its own code: a missing key, a date the strategy
    // refuses, and a body that is not JSON. The page's 500 status is not what fails, since a 503
    // page holding valid JSON decodes below.
    const std::tuple<const char*, JSONDecoder::DateDecodingStrategy, long> failures[] = {
        {"/snake.json", JSONDecoder::DateDecodingStrategy::deferredToDate, 4865},
        {"/fraction.json", JSONDecoder::DateDecodingStrategy::iso8601, 4864},
        {"/page.html", JSONDecoder::DateDecodingStrategy::deferredToDate, 3840},
    };
    for (const auto& [path, when, code] : failures) {
        SCOPED_TRACE(path);
        auto result = kykit::fetchDecodable<Settings>(session, *URL::parse(server.url(path)),
            JSONDecoder::KeyDecodingStrategy::useDefaultKeys, JSONDecoder::DataDecodingStrategy::base64, when);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(result.error().code(), code);
    }

    // An error status does not stop the body from being decoded: the page is a payload like any.
    server.setBody("/error.json", R"({"appName": "Maintenance", "updated": 0, "icon": ""})", 503);
    // No strategies are passed, so the default arguments apply; the 503 status still yields the
    // decoded body.
    auto page = kykit::fetchDecodable<Settings>(session, *URL::parse(server.url("/error.json")));
    ASSERT_TRUE(page) << page.error().localizedDescription();
    EXPECT_EQ(page->appName, "Maintenance");
}

TEST(URLExtensionsTests, FetchDecodablePassesTransportErrorsOn)
{
    testing_support::LocalHTTPSServer server;
    server.setBody("/settings.json", R"({"appName": "Bivista", "updated": 1, "icon": ""})");
    // The server's certificate is not trusted by a session that does not know it.
    auto untrusted = kykit::fetchDecodable<Settings>(foundation::URLSession::shared(), *URL::parse(server.url("/settings.json")));
    // The failure comes from the URL loading domain, not the Cocoa one: transport errors are
    // passed on rather than being turned into decoding errors.
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().domain(), foundation::NSURLErrorDomain);
    EXPECT_EQ(untrusted.error().code(), -1202);

    // Both URLs point at port 9 of the local host, where the test expects no server. The https
    // form expects -1004 and the plain http form -1002, so the two schemes fail with different
    // codes.
    for (auto [url, code] : {std::pair{"https://127.0.0.1:9/", -1004L}, std::pair{"http://127.0.0.1:9/", -1002L}}) {
        auto refused = kykit::fetchDecodable<Settings>(foundation::URLSession::shared(), *URL::parse(url));
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(refused.error().domain(), foundation::NSURLErrorDomain);
        EXPECT_EQ(refused.error().code(), code) << url;
    }

    // A file URL to an absent file also fails in the URL loading domain. This differs from
    // dataContentsOf, which reports a missing file in the Cocoa domain; only the domain is checked
    // here.
    auto missing = kykit::fetchDecodable<Settings>(foundation::URLSession::shared(),
        URL::fileURL(testing_support::makeTempDir("fetch") / "absent.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain(), foundation::NSURLErrorDomain);
}
