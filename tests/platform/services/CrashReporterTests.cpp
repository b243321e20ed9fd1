/*
 * Checks that CrashReporter writes each recorded non-fatal error as one JSON line holding type,
 * domain, code, description and time. It also checks that a disabled reporter has no queue and
 * creates no file.
 */
#include <gtest/gtest.h>

#include "JSONLines.h"
#include "platform/services/CrashReporter.h"
#include "support/TempHome.h"

using namespace services;
using foundation::NSError;

TEST(CrashReporterTests, NonFatalErrorsLandAsLinesWithDomainCodeAndDescription)
{
    auto file = testing_support::makeTempDir("crash") / "reports.jsonl";
    CrashReporter reporter(file, CrashCollection::enabled);
    reporter.recordError(NSError::withDescription("PHPhotosErrorDomain", 3311, "The photo library refused the movie."));
    // An error made without a description still gets one, the same text as its
    // localizedDescription.
    reporter.recordError(NSError("NSCocoaErrorDomain", -4));
    // Waiting on the reporter's queue ensures both records are written before the file is read.
    reporter.queue()->sync([] {});

    auto lines = testing_support::readJSONLines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["type"], "nonFatal");
    EXPECT_EQ(lines[0]["domain"], "PHPhotosErrorDomain");
    EXPECT_EQ(lines[0]["code"], 3311);
    EXPECT_EQ(lines[0]["description"], "The photo library refused the movie.");
    EXPECT_TRUE(lines[0]["time"].is_number());
    EXPECT_EQ(lines[1]["domain"], "NSCocoaErrorDomain");
    EXPECT_EQ(lines[1]["code"], -4);
    EXPECT_EQ(lines[1]["description"], NSError("NSCocoaErrorDomain", -4).localizedDescription());
}

TEST(CrashReporterTests, DisabledCollectionWritesNothing)
{
    auto file = testing_support::makeTempDir("crash") / "reports.jsonl";
    CrashReporter reporter(file, CrashCollection::disabled);
    reporter.recordError(NSError("NSCocoaErrorDomain", 4));
    EXPECT_EQ(reporter.queue(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(file));
}
