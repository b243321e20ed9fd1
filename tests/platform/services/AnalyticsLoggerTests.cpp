/*
 * Checks that AnalyticsLogger appends one JSON object per line to its file for events and user
 * properties, and that it writes nothing when collection is disabled. Each test builds a logger on
 * a fresh temporary file and logs to it. It then calls drain, so that every write queued before
 * that point is finished before readJSONLines reads the file back. The tests cover line shape and
 * order, the dropping of nameless events, a disabled logger with no queue at all, and whole,
 * per-thread-ordered lines under concurrent logging.
 */
#include <gtest/gtest.h>

#include <thread>

#include "JSONLines.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/AnalyticsLogger.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using namespace services;
using foundation::Dictionary;
using nlohmann::json;
using testing_support::readJSONLines;

namespace {

// Queues an empty block synchronously behind the logger's pending writes, so on return every
// earlier logEvent or setUserProperty has reached the file. Needs an enabled logger, because a
// disabled one has a null queue.
void drain(const AnalyticsLogger& logger)
{
    logger.queue()->sync([] {});
}

} // namespace

TEST(AnalyticsLoggerTests, EventsAndUserPropertiesLandAsLinesInCallOrder)
{
    auto file = testing_support::makeTempDir("analytics") / "events.jsonl";
    AnalyticsLogger logger(file, AnalyticsCollection::enabled);
    // before and after bracket every logged call, so each line's time, in seconds since 1970 as a
    // double, must fall between them.
    double before = foundation::Date::now().timeIntervalSince1970;
    logger.logEvent("recordVideo", Dictionary{{"layout", "pip"}, {"layoutSwitch", false}});
    // Parameter values keep their JSON kinds, except Data, which the check below expects written
    // as its byte count: three bytes become "3 bytes".
    logger.logEvent("recordVideo_End", Dictionary{{"duration", 12.5}, {"clips", 3}, {"blob", foundation::Data{1, 2, 3}}});
    logger.logEvent("tapTorch", std::nullopt);
    logger.setUserProperty("x86_64", "deviceModelCode");
    // A null value still produces a line, with a JSON null as its value.
    logger.setUserProperty(std::nullopt, "tier");
    drain(logger);
    double after = foundation::Date::now().timeIntervalSince1970;

    auto lines = readJSONLines(file);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]["type"], "event");
    EXPECT_EQ(lines[0]["name"], "recordVideo");
    EXPECT_EQ(lines[0]["parameters"], (json{{"layout", "pip"}, {"layoutSwitch", false}}));
    EXPECT_EQ(lines[1]["name"], "recordVideo_End");
    EXPECT_EQ(lines[1]["parameters"], (json{{"duration", 12.5}, {"clips", 3}, {"blob", "3 bytes"}}));
    // JSON compares 3 and 3.0 as equal, so this separately checks that the integer was not written
    // as a floating number.
    EXPECT_TRUE(lines[1]["parameters"]["clips"].is_number_integer());
    EXPECT_EQ(lines[2]["name"], "tapTorch");
    // Without parameters the key is left out entirely, not written as null.
    EXPECT_FALSE(lines[2].contains("parameters"));
    // The whole object must match, so a user property line holds exactly type, name, value and
    // time. Time is copied from the line itself because only its range is checked below.
    EXPECT_EQ(lines[3], (json{{"type", "userProperty"}, {"name", "deviceModelCode"}, {"value", "x86_64"}, {"time", lines[3]["time"]}}));
    EXPECT_EQ(lines[4]["name"], "tier");
    EXPECT_TRUE(lines[4]["value"].is_null());
    for (const auto& line : lines) {
        EXPECT_GE(line["time"].get<double>(), before);
        EXPECT_LE(line["time"].get<double>(), after);
    }
}

TEST(AnalyticsLoggerTests, AnEventWithoutANameIsLoggedAndDropped)
{
    auto file = testing_support::makeTempDir("analytics") / "events.jsonl";
    AnalyticsLogger logger(file, AnalyticsCollection::enabled);
    auto capture = testing_support::LogCapture::install();
    // The empty name is refused with a log message, and the call after it still lands.
    logger.logEvent("", Dictionary{{"a", 1}});
    logger.logEvent("kept", std::nullopt);
    drain(logger);
    capture->uninstall();
    EXPECT_TRUE(capture->contains("An event without a name was dropped."));
    auto lines = readJSONLines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["name"], "kept");
}

TEST(AnalyticsLoggerTests, DisabledCollectionWritesNothing)
{
    auto file = testing_support::makeTempDir("analytics") / "events.jsonl";
    AnalyticsLogger logger(file, AnalyticsCollection::disabled);
    logger.logEvent("recordVideo", Dictionary{{"layout", "pip"}});
    logger.setUserProperty("x86_64", "deviceModelCode");
    EXPECT_FALSE(logger.isCollectionEnabled());
    // A disabled logger has no queue, so drain cannot be used and there is nothing to wait for
    // before checking the file.
    EXPECT_EQ(logger.queue(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The tracker's queue and the main thread log at once: every line stays whole, and each thread's
// events keep their order.
TEST(AnalyticsLoggerTests, ConcurrentLoggingLeavesWholeLinesInEachThreadsOrder)
{
    constexpr int kThreads = 6;
    constexpr int kEvents = 150;
    auto file = testing_support::makeTempDir("analytics") / "events.jsonl";
    AnalyticsLogger logger(file, AnalyticsCollection::enabled);
    const std::string padding(3000, 'x'); // longer than a pipe's atomic write, so tearing would show
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEvents; ++i)
                logger.logEvent("thread" + std::to_string(t), Dictionary{{"sequence", i}, {"padding", padding}});
        });
    }
    for (auto& thread : threads)
        thread.join();
    drain(logger);

    auto lines = readJSONLines(file);
    // Six threads times 150 events gives 900 lines; a torn or merged write would change the count
    // or fail to parse.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEvents));
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        // Names are "thread" followed by the index, so skipping six characters leaves the number,
        // e.g. "thread4" gives 4.
        int t = std::stoi(line["name"].get<std::string>().substr(6));
        // next[t] is the sequence this thread must show next. Lines from different threads may
        // interleave freely, but each thread's own must read 0, 1, 2 and so on.
        ASSERT_EQ(line["parameters"]["sequence"], next[t]) << "thread " << t;
        ASSERT_EQ(line["parameters"]["padding"], padding);
        ++next[t];
    }
}
