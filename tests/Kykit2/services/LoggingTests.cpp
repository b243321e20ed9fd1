#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FreshProcess.h"
#include "Kykit2/services/ErrorExtensions.h"
#include "Kykit2/services/Logging.h"
#include "ScopedEnvironmentVariable.h"
#include "support/ExitHold.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using testing_support::LogCapture;
using foundation::OSLogType;
using testing_support::expectPassesInFreshProcess;
using testing_support::ScopedEnvironmentVariable;

// The shared log objects take the main bundle's identifier once per process, on first use: the
// tests of that run in a fresh process, where no earlier test can have made them already.

TEST(LoggingTests, LogObjectsCarryTheMainBundleIdentifier)
{
    expectPassesInFreshProcess([] {
        ScopedEnvironmentVariable noMainBundle("BIVISTA_MAIN_BUNDLE", nullptr);
        auto log = kykit::makeOSLog("Engine");
        EXPECT_EQ(log.subsystem, "com.vantrel.Bivista-Pro");
        EXPECT_EQ(log.category, "Engine");

        const std::pair<const foundation::OSLog*, const char*> shared[] = {
            {&kykit::Logs::app(), "App"}, {&kykit::Logs::ui(), "UI"},
            {&kykit::Logs::network(), "Network"}, {&kykit::Logs::database(), "Database"},
        };
        for (auto [object, category] : shared) {
            EXPECT_EQ(object->category, category);
            EXPECT_EQ(object->subsystem, "com.vantrel.Bivista-Pro");
        }
        EXPECT_EQ(&kykit::Logs::app(), &kykit::Logs::app());
    });
}

TEST(LoggingTests, NoMainBundleIdentifierGivesTheEmptySubsystem)
{
    expectPassesInFreshProcess([] {
        auto main = testing_support::makeTempDir("Anonymous");
        ScopedEnvironmentVariable mainBundle("BIVISTA_MAIN_BUNDLE", main.c_str());
        EXPECT_EQ(kykit::makeOSLog("Tracker").subsystem, "");
        EXPECT_EQ(kykit::Logs::database().subsystem, "");
    });
}

TEST(LoggingTests, EachFunctionWritesOneRecordAtItsLevel)
{
    auto capture = LogCapture::install();
    const auto& log = kykit::Logs::app();
    kykit::logError("e %@ {public}", log); // texts are written as they are, never formatted
    kykit::logDefault("d", log);
    kykit::logInfo("i", log);
    kykit::logDebug("g", log);
    kykit::logError(kykit::errorWithMessage("camera busy"), log);
    capture->uninstall();

    auto records = capture->records();
    ASSERT_EQ(records.size(), 5u);
    const std::pair<OSLogType, const char*> expected[] = {
        {OSLogType::error, "e %@ {public}"}, {OSLogType::default_, "d"}, {OSLogType::info, "i"},
        {OSLogType::debug, "g"}, {OSLogType::error, "camera busy"},
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].type, expected[i].first);
        EXPECT_EQ(records[i].message, expected[i].second);
        EXPECT_EQ(records[i].category, "App");
    }
}

namespace {

std::atomic<long> g_logsDuringExit{0};


} // namespace

// A movie writer's completion may run on its own thread after the engine is gone, even while the
// program exits: the shared log objects must still be there while the statics are destroyed.
TEST(LoggingTests, SharedLogsOutliveTheProcessExit)
{
    EXPECT_EXIT(
        {
            testing_support::holdExitUntil(g_logsDuringExit, 1000, testing_support::ExitHold::forMoreSteps);
            foundation::installLogSink(std::make_shared<testing_support::SilentSink>());
            std::thread([] {
                for (;;) {
                    kykit::logInfo("still logging", kykit::Logs::app());
                    kykit::logError("still failing", kykit::Logs::database());
                    g_logsDuringExit.fetch_add(1);
                }
            }).detach();
            while (g_logsDuringExit.load() < 10)
                std::this_thread::yield();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
