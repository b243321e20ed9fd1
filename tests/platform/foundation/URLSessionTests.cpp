#include <gtest/gtest.h>

#include "platform/foundation/URLSession.h"
#include "support/TempHome.h"

using foundation::URL;
using foundation::URLSession;

TEST(URLSessionTests, LoadsAFileURL)
{
    auto file = testing_support::makeTempDir("session") / "payload file.json";
    testing_support::writeFile(file, R"({"a": 1})");
    auto data = URLSession::shared().data(URL::fileURL(file));
    ASSERT_TRUE(data) << data.error().localizedDescription();
    EXPECT_EQ(std::string(data->begin(), data->end()), R"({"a": 1})");
}

TEST(URLSessionTests, MissingFileIsAnError)
{
    auto data = URLSession::shared().data(URL::fileURL(testing_support::makeTempDir("session") / "missing"));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().domain(), foundation::NSURLErrorDomain);
    EXPECT_EQ(data.error().code(), -1100);
}

TEST(URLSessionTests, RefusesOtherSchemesWithoutConnecting)
{
    // Nothing listens there; the refusal comes before any connection.
    for (const char* text : {"http://127.0.0.1:9/", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "data:,hello"}) {
        auto data = URLSession::shared().data(*URL::parse(text));
        ASSERT_FALSE(data) << text;
        EXPECT_EQ(data.error().code(), -1002) << text;
    }
}

TEST(URLSessionTests, BodiesOverTheSizeCapAreRefused)
{
    auto file = testing_support::makeTempDir("session") / "big";
    testing_support::writeFile(file, std::string(4096, 'x'));
    URLSession::Configuration configuration;
    configuration.maximumBytes = 1024;
    auto data = URLSession(configuration).data(URL::fileURL(file));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().code(), -1103);

    configuration.maximumBytes = 4096;
    EXPECT_TRUE(URLSession(configuration).data(URL::fileURL(file)));
}
