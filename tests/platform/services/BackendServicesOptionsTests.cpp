/*
 * Checks BackendServicesOptions::parse, which turns a service file's JSON into options or an
 * error, and fromBundle, which reads BackendServices.json from a bundle. parse ignores unknown
 * keys and takes absent keys from the default-constructed options. It rejects values of the wrong
 * type and file names that are not plain names. fromBundle does not fail: a missing, unparsable or
 * refused file gives the defaults plus exactly one error record in the BackendServices category,
 * caught by a LogCapture installed around the call.
 */
#include <gtest/gtest.h>

#include "platform/foundation/OSLog.h"
#include "platform/services/BackendServicesOptions.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using namespace services;

TEST(BackendServicesOptionsTests, ParsesAServiceFile)
{
    // The extra Comment key is ignored rather than refused.
    auto options = BackendServicesOptions::parse(R"({"IsAnalyticsCollectionEnabled": false, "IsCrashCollectionEnabled": true,
        "AnalyticsEventsFile": "a.jsonl", "CrashReportsFile": "c.jsonl", "InstallationIDFile": "id", "Comment": "ignored"})");
    ASSERT_TRUE(options) << options.error().localizedDescription();
    EXPECT_FALSE(options->isAnalyticsCollectionEnabled);
    EXPECT_TRUE(options->isCrashCollectionEnabled);
    EXPECT_EQ(options->analyticsEventsFile, "a.jsonl");
    EXPECT_EQ(options->crashReportsFile, "c.jsonl");
    EXPECT_EQ(options->installationIDFile, "id");

    auto empty = BackendServicesOptions::parse("{}");
    ASSERT_TRUE(empty);
    // An empty object gives exactly the default options, so every key is optional.
    EXPECT_EQ(*empty, BackendServicesOptions{});
}

TEST(BackendServicesOptionsTests, RefusesAMalformedServiceFile)
{
    // The first case is cut-off JSON. Its empty fragment is found in any description, so it checks
    // only that parse fails. A file name is refused when it holds a slash, is empty or "..", or is
    // not a string.
    struct Case {
        const char* text;
        const char* fault; // a fragment of the error's description
    } cases[] = {
        {"{\"IsAnalyticsCollectionEnabled\": ", ""},
        {"[true]", "not a JSON object"},
        {R"({"IsAnalyticsCollectionEnabled": "no"})", "\"IsAnalyticsCollectionEnabled\" is not true or false"},
        {R"({"IsCrashCollectionEnabled": 0})", "\"IsCrashCollectionEnabled\" is not true or false"},
        {R"({"AnalyticsEventsFile": "../elsewhere.jsonl"})", "\"AnalyticsEventsFile\" is not a plain file name"},
        {R"({"CrashReportsFile": "sub/reports.jsonl"})", "\"CrashReportsFile\" is not a plain file name"},
        {R"({"InstallationIDFile": ""})", "\"InstallationIDFile\" is not a plain file name"},
        {R"({"InstallationIDFile": ".."})", "\"InstallationIDFile\" is not a plain file name"},
        {R"({"InstallationIDFile": 7})", "\"InstallationIDFile\" is not a plain file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto options = BackendServicesOptions::parse(c.text);
        ASSERT_FALSE(options);
        EXPECT_NE(options.error().localizedDescription().find(c.fault), std::string::npos) << options.error().localizedDescription();
    }
}

TEST(BackendServicesOptionsTests, AMissingOrMalformedFileInTheBundleGivesTheDefaultsAndOneLogLine)
{
    // Each case gives the bundle no file, a file parse refuses for its absolute CrashReportsFile,
    // or text that is not JSON.
    struct Case {
        const char* name;
        std::optional<std::string> contents;
        const char* logged;
    } cases[] = {
        {"missing", std::nullopt, "No BackendServices.json in the bundle; using the default options."},
        {"malformed", R"({"IsAnalyticsCollectionEnabled": false, "CrashReportsFile": "/tmp/x"})", "is not a plain file name"},
        {"not JSON", "IsAnalyticsCollectionEnabled = NO", "Using the default options."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = testing_support::makeTempDir("bundle");
        if (c.contents)
            testing_support::writeFile(dir / "BackendServices.json", *c.contents);
        auto bundle = foundation::Bundle::atPath(dir);
        ASSERT_TRUE(bundle);
        auto capture = testing_support::LogCapture::install();
        auto options = BackendServicesOptions::fromBundle(*bundle);
        capture->uninstall();
        // Even the valid false in the malformed case is dropped: a refused file gives all
        // defaults, not a partial result.
        EXPECT_EQ(options, BackendServicesOptions{});
        auto records = capture->records();
        // Exactly one record, so the fallback is logged once and nothing else is logged along the
        // way.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].category, "BackendServices");
        EXPECT_EQ(records[0].type, foundation::OSLogType::error);
        EXPECT_NE(records[0].message.find(c.logged), std::string::npos) << records[0].message;
    }
}

TEST(BackendServicesOptionsTests, ReadsTheFileFromTheBundlesResourceFolder)
{
    auto dir = testing_support::makeTempDir("bundle");
    // The file is also found under Resources, not only at the bundle's root where the test above
    // put it.
    testing_support::writeFile(dir / "Resources" / "BackendServices.json", R"({"IsCrashCollectionEnabled": false})");
    auto capture = testing_support::LogCapture::install();
    auto options = BackendServicesOptions::fromBundle(*foundation::Bundle::atPath(dir));
    capture->uninstall();
    EXPECT_FALSE(options.isCrashCollectionEnabled);
    // Keys absent from the file keep their defaults, and a good file logs nothing.
    EXPECT_TRUE(options.isAnalyticsCollectionEnabled);
    EXPECT_TRUE(capture->records().empty());
}
