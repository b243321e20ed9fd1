#include <gtest/gtest.h>

#include "Kykit2/services/URLExtensions.h"
#include "support/TempHome.h"

using foundation::URL;
using foundation::URLComponents;

TEST(URLExtensionsTests, MakeURLOfAFixedText)
{
    EXPECT_EQ(kykit::makeURL("https://example.com/app?id=1").host(), "example.com");
    EXPECT_EQ(kykit::makeURL("app-settings:").scheme(), "app-settings");
}

TEST(URLExtensionsDeathTest, MakeURLOfAnIllFormedTextStops)
{
    EXPECT_DEATH(kykit::makeURL("https://exa mple.com"), "ill-formed URL: https://exa mple.com");
}

TEST(URLExtensionsTests, AppendQueryItem)
{
    auto components = *URLComponents::parse("https://example.com/p");
    kykit::appendQueryItem(components, "at", "1vTq8k");
    EXPECT_EQ(components.queryItems(), (std::vector<foundation::URLQueryItem>{{"at", "1vTq8k"}}));
    kykit::appendQueryItem(components, "flag", std::nullopt);
    kykit::appendQueryItem(components, "q", "a&b c");
    EXPECT_EQ(components.string(), "https://example.com/p?at=1vTq8k&flag&q=a%26b%20c");
}

TEST(URLExtensionsTests, DataContentsOfAFile)
{
    auto dir = testing_support::makeTempDir("data");
    testing_support::writeFile(dir / "list.json", std::string("a\0b", 3));
    auto data = kykit::dataContentsOf(URL::fileURL(dir / "list.json"), kykit::ReadingOptions::mappedIfSafe);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, (foundation::Data{'a', 0, 'b'}));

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
