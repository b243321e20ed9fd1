#include <gtest/gtest.h>

#include "Kykit2/services/URLExtensions.h"
#include "support/TempHome.h"

using foundation::JSONDecoder;
using foundation::NSError;
using foundation::URL;
using foundation::URLComponents;

namespace {

struct Settings {
    std::string appName;
    foundation::Date updated;

    static std::expected<Settings, NSError> decode(const foundation::JSONReader& r)
    {
        return r.result(Settings {r["appName"].value<std::string>(), r["updated"].value<foundation::Date>()});
    }
};

} // namespace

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

TEST(URLExtensionsTests, FetchDecodableUsesTheStrategies)
{
    auto file = testing_support::makeTempDir("fetch") / "settings.json";
    testing_support::writeFile(file, R"({"app_name": "Bivista", "updated": 1000})");
    auto settings = kykit::fetchDecodable<Settings>(foundation::URLSession::shared(), URL::fileURL(file),
        JSONDecoder::KeyDecodingStrategy::convertFromSnakeCase, JSONDecoder::DataDecodingStrategy::base64,
        JSONDecoder::DateDecodingStrategy::millisecondsSince1970);
    ASSERT_TRUE(settings) << settings.error().localizedDescription();
    EXPECT_EQ(settings->appName, "Bivista");
    EXPECT_EQ(settings->updated.timeIntervalSince1970, 1.0);

    // The same payload with the default keys lacks "appName": a decoding error, passed on.
    auto plain = kykit::fetchDecodable<Settings>(foundation::URLSession::shared(), URL::fileURL(file));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().code(), 4865);
}

TEST(URLExtensionsTests, FetchDecodablePassesTransportErrorsOn)
{
    auto missing = kykit::fetchDecodable<Settings>(foundation::URLSession::shared(),
        URL::fileURL(testing_support::makeTempDir("fetch") / "absent.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain(), foundation::NSURLErrorDomain);

    auto refused = kykit::fetchDecodable<Settings>(foundation::URLSession::shared(), *URL::parse("http://127.0.0.1:9/"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), -1002);
}
