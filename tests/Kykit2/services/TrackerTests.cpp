/*
 * Exercises Tracker through the shared fixture, covering reward points, timers, properties,
 * resets, errors, text forms and TrackerName. Calls are queued onto the tracker's queue and run by
 * settle(). Checks then read the store, the recording delegate, the notification observers and the
 * "Tracker" log lines. Some tests seed the store directly through `defaults` before calling the
 * tracker, to check how it reads existing or malformed entries. Several tests check the order of
 * side effects, so the ordering rules of track(), such as notification before completion before
 * delegate calls, are pinned here.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Kykit2/services/DateExtensions.h"
#include "TrackerFixture.h"
#include "platform/foundation/NotificationCenter.h"

using foundation::PropertyList;
using kykit::Tracker;
using kykit::TrackerName;
using testing_support::RecordingTrackerDelegate;

namespace {

class TrackerTests : public testing_support::TrackerFixture {
protected:
    // Besides filtering to the "Tracker" category, it asserts that each such line is logged at
    // info level.
    std::vector<std::string> trackerLogs() const
    {
        std::vector<std::string> messages;
        for (const auto& record : log->records()) {
            if (record.category == "Tracker") {
                EXPECT_EQ(record.type, foundation::OSLogType::info);
                messages.push_back(record.message);
            }
        }
        return messages;
    }

    // Writes the same total under both reward keys, as the tracker keeps them.
    void seedRewardTotal(std::int64_t total)
    {
        defaults->set("tracker-significantEvent", total);
        defaults->set("tracker-rewardPoints", total);
    }
};

// Checks the order of every side effect of one track call carrying 3 reward points on top of a
// seeded total of 4.
TEST_F(TrackerTests, TrackRunsCountDatePointsNotificationCompletionDelegateThenLogInOrder)
{
    seedRewardTotal(4);
    std::mutex mutex;
    std::vector<std::string> steps;
    // Guarded by a mutex because the observer, the hook and the completion run on the tracker's
    // queue, not on the test thread.
    auto note = [&](std::string step) {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(step));
    };
    const TrackerName photo("takePhoto");
    auto wallNow = foundation::Date::now();

    auto observer = foundation::NotificationCenter::defaultCenter().addObserver("rewardPointsDidChange",
        [&](const foundation::Notification& notification) {
            note("notification");
            EXPECT_EQ(std::this_thread::get_id(), queueThread);
            EXPECT_EQ(notification.object, nullptr);
            // The seeded 4 plus the 3 points of this call gives 7.
            auto total = notification.value<std::int64_t>("RewardPoints");
            ASSERT_NE(total, nullptr);
            EXPECT_EQ(*total, 7);
            // The count and the date are written before the points; the store already holds the
            // new total under both keys, as the user info does.
            EXPECT_EQ(stored("tracker-takePhoto"), PropertyList(1.0));
            EXPECT_EQ(stored("tracker-takePhoto-LastOccurAt"), PropertyList(wallNow));
            EXPECT_EQ(tracker->integerValue(TrackerName::significantEvent()), 7);
            EXPECT_EQ(tracker->integerValue(TrackerName::rewardPoints()), 7);
            EXPECT_EQ(tracker->rewardPoints(), 7);
        });
    // The hook runs inside each delegate call, so its name shows where the delegate calls fall
    // among the other steps.
    delegate->hook = [&](const RecordingTrackerDelegate::Call& call) {
        note(call.name.rawValue);
        EXPECT_EQ(std::this_thread::get_id(), queueThread);
    };

    kykit::TrackerParameters parameters{{"layout", "pipCircle"}};
    // The third argument reaches the delegate as delegateFlag, and the fifth is the points to add.
    tracker->track(photo, parameters, true, true, 3, [&](const Tracker::Result& result) {
        note("completion");
        EXPECT_EQ(std::this_thread::get_id(), queueThread);
        EXPECT_EQ(result, (Tracker::Result{{"NewRewardPoints", 7}}));
    });
    settle();

    // The notification and the completion come first, then the delegate's track call, then one
    // property call for each of the two reward keys.
    EXPECT_EQ(steps, (std::vector<std::string>{"notification", "completion", "takePhoto", "significantEvent",
                                               "rewardPoints"}));
    auto calls = delegate->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, RecordingTrackerDelegate::Kind::track);
    EXPECT_EQ(calls[0].parameters, parameters);
    EXPECT_TRUE(calls[0].delegateFlag);
    EXPECT_EQ(calls[0].rewardPoints, 3);
    EXPECT_EQ(calls[1].value, PropertyList(7));
    EXPECT_EQ(calls[2].value, PropertyList(7));
    EXPECT_EQ(trackerLogs(), (std::vector<std::string>{"Track: takePhoto", "Set property significantEvent: 7",
                                                       "Set property rewardPoints: 7"}));
    EXPECT_EQ(stored("tracker-significantEvent"), PropertyList(7));
    EXPECT_EQ(stored("tracker-rewardPoints"), PropertyList(7));
}

// Zero and negative points leave the seeded total of 5 alone. No notification is posted and each
// completion gets an empty result, but the track calls still reach the delegate with their points.
TEST_F(TrackerTests, NoPositivePointsAddNothing)
{
    seedRewardTotal(5);
    int notifications = 0;
    auto observer = foundation::NotificationCenter::defaultCenter().addObserver(
        "rewardPointsDidChange", [&](const foundation::Notification&) { ++notifications; });
    for (std::int64_t points : {0, -3}) {
        SCOPED_TRACE(points);
        std::optional<Tracker::Result> result;
        tracker->track(TrackerName("share"), std::nullopt, false, false, points,
            [&](const Tracker::Result& r) { result = r; });
        tracker->end(TrackerName("share"), std::nullopt, points, [&](const Tracker::Result& r) { result = r; });
        settle();
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->empty());
        EXPECT_EQ(tracker->rewardPoints(), 5);
    }
    EXPECT_EQ(notifications, 0);
    auto tracks = delegate->calls(RecordingTrackerDelegate::Kind::track);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].parameters, std::nullopt);
    // The delegate receives the points as given, including the negative value.
    EXPECT_EQ(tracks[1].rewardPoints, -3);
}

// Points given to end() count like those of track(). The running totals are 1, then 1 + 5 = 6,
// then 6 + 2 = 8.
TEST_F(TrackerTests, EndAddsPointsAndTheAdditionsAccumulate)
{
    std::vector<std::int64_t> totals;
    auto observer = foundation::NotificationCenter::defaultCenter().addObserver("rewardPointsDidChange",
        [&](const foundation::Notification& n) { totals.push_back(*n.value<std::int64_t>("RewardPoints")); });
    tracker->track(TrackerName("recordVideo"), std::nullopt, false, false, 1);
    tracker->end(TrackerName("recordVideo"), std::nullopt, 5);
    tracker->track(TrackerName("recordVideo"), std::nullopt, false, false, 2);
    settle();
    EXPECT_EQ(totals, (std::vector<std::int64_t>{1, 6, 8}));
    EXPECT_EQ(stored("tracker-significantEvent"), PropertyList(8));
    EXPECT_EQ(stored("tracker-rewardPoints"), PropertyList(8));
    auto ends = delegate->calls(RecordingTrackerDelegate::Kind::end);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].rewardPoints, 5);
}

// Each addition announces its new total under both reward keys, so every total appears twice. That
// gives 3, 3, 5, 5, 6, 6.
TEST_F(TrackerTests, AnnouncementsOfAnOlderTotalDoNotLoseLaterPoints)
{
    // The queue runs: +3, +2, [announce 3], [announce 3], +1 (queued from the first completion),
    // [announce 5] ... The late announcements of 3 must not pull the total back.
    const TrackerName photo("takePhoto");
    // The completion queues a further +1, which runs after the +2 already queued, so the final
    // total is 3 + 2 + 1 = 6.
    tracker->track(photo, std::nullopt, false, false, 3,
        [&](const Tracker::Result&) { tracker->track(photo, std::nullopt, false, false, 1); });
    tracker->track(photo, std::nullopt, false, false, 2);
    settle();
    EXPECT_EQ(tracker->rewardPoints(), 6);
    EXPECT_EQ(stored("tracker-significantEvent"), PropertyList(6));
    EXPECT_EQ(stored("tracker-rewardPoints"), PropertyList(6));
    std::vector<PropertyList> announced;
    for (const auto& call : delegate->calls(RecordingTrackerDelegate::Kind::property))
        announced.push_back(*call.value);
    EXPECT_EQ(announced, (std::vector<PropertyList>{3, 3, 5, 5, 6, 6}));
}

// Five tracks store 5.0 and count() reports 5. A name never tracked counts 0 and has no event at
// all.
TEST_F(TrackerTests, CountsAreStoredAsRealsAndReadAsIntegers)
{
    const TrackerName name("openSettings");
    for (int i = 0; i < 5; ++i)
        tracker->track(name);
    settle();
    EXPECT_EQ(stored("tracker-openSettings"), PropertyList(5.0));
    EXPECT_EQ(tracker->count(name), 5);
    EXPECT_EQ(tracker->count(TrackerName("never")), 0);
    EXPECT_EQ(tracker->event(TrackerName("never")), std::nullopt);
    auto event = tracker->event(name);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->duration, std::nullopt);
    EXPECT_EQ(event->lastOccurAt, std::nullopt);
    EXPECT_EQ(event->description(), "openSettings: 5");
}

// An end() with no running timer still reaches the delegate, with 0 s, and is logged. It writes
// neither a count nor a duration.
TEST_F(TrackerTests, EndWithoutTrackForwardsZeroAndWritesNothing)
{
    const TrackerName name("recordVideo");
    tracker->end(name);
    tracker->end(name);
    settle();
    EXPECT_EQ(stored("tracker-recordVideo-Duration"), std::nullopt);
    EXPECT_EQ(stored("tracker-recordVideo"), std::nullopt);
    auto ends = delegate->calls(RecordingTrackerDelegate::Kind::end);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].duration, 0.0);
    EXPECT_EQ(ends[1].duration, 0.0);
    EXPECT_EQ(trackerLogs(), (std::vector<std::string>{"End: recordVideo", "End: recordVideo"}));
}

// Durations come from the monotonic clock, so moving the wall clock an hour back or a day forward
// has no effect. The total is 30 + 12.5 = 42.5.
TEST_F(TrackerTests, TimersRunOnTheMonotonicClockWhateverTheWallClockDoes)
{
    const TrackerName name("recordVideo");
    tracker->track(name);
    settle();
    loop.advance(30);
    // The user sets the clock an hour back, then forward a day: the recording still lasted 30 s.
    loop.clock().setWall(foundation::Date::now().addingTimeInterval(-3600));
    tracker->end(name);
    settle();
    tracker->track(name);
    settle();
    loop.advance(12.5);
    loop.clock().setWall(foundation::Date::now().addingTimeInterval(86400));
    tracker->end(name);
    settle();

    auto ends = delegate->calls(RecordingTrackerDelegate::Kind::end);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_DOUBLE_EQ(ends[0].duration, 30.0);
    EXPECT_DOUBLE_EQ(ends[1].duration, 12.5);
    EXPECT_EQ(stored("tracker-recordVideo-Duration"), PropertyList(42.5));
}

// reset() clears the count, the duration and the date at once, which is checked before any
// settle(). The running timer keeps its start, so end() writes 10 + 5 = 15 rather than adding to
// the old 100.
TEST_F(TrackerTests, ResetKeepsTheRunningTimerWhichEndsIntoAFreshDuration)
{
    const TrackerName name("recordVideo");
    defaults->set("tracker-recordVideo-Duration", 100.0);
    tracker->track(name, std::nullopt, false, true);
    settle();
    loop.advance(10);
    tracker->reset(name);
    EXPECT_EQ(stored("tracker-recordVideo"), std::nullopt);
    EXPECT_EQ(stored("tracker-recordVideo-Duration"), std::nullopt);
    EXPECT_EQ(stored("tracker-recordVideo-LastOccurAt"), std::nullopt);
    loop.advance(5);
    tracker->end(name);
    settle();
    EXPECT_EQ(stored("tracker-recordVideo-Duration"), PropertyList(15.0));
}

// With no significantEvent entry, the rewardPoints entry of 9 is the total, and adding 1 writes 10
// under both keys.
TEST_F(TrackerTests, RewardTotalFallsBackToTheRewardPointsEntry)
{
    // Only "rewardPoints" stored: that is the total, and the next addition builds on it.
    defaults->set("tracker-rewardPoints", 9);
    EXPECT_EQ(tracker->rewardPoints(), 9);
    tracker->track(TrackerName("takePhoto"), std::nullopt, false, false, 1);
    settle();
    EXPECT_EQ(stored("tracker-significantEvent"), PropertyList(10));
    EXPECT_EQ(stored("tracker-rewardPoints"), PropertyList(10));
}

// Resetting or setting either reward key must drop the cached total. Example: 4 is cached, both
// resets give 0, setting 20 gives 20, and +2 then stores 22.
TEST_F(TrackerTests, ResetAndSetPropertyOfARewardKeyRefreshTheTotal)
{
    seedRewardTotal(4);
    EXPECT_EQ(tracker->rewardPoints(), 4); // now cached

    tracker->reset(TrackerName::significantEvent());
    tracker->reset(TrackerName::rewardPoints());
    EXPECT_EQ(tracker->rewardPoints(), 0);

    tracker->setProperty(TrackerName::significantEvent(), 20);
    settle();
    EXPECT_EQ(tracker->rewardPoints(), 20);
    tracker->track(TrackerName("takePhoto"), std::nullopt, false, false, 2);
    settle();
    EXPECT_EQ(stored("tracker-significantEvent"), PropertyList(22));
}

// A number set as a property is the base for the next track: 41 becomes 42, 2.5 becomes 3.5 and
// true becomes 2.0. A text or a list restarts the count at 1.0.
TEST_F(TrackerTests, SetPropertyReplacesACountAndTrackCountsOnFromIt)
{
    struct Case {
        PropertyList property;
        double countAfterTrack;
        std::string logLine;
    };
    const Case cases[] = {
        {PropertyList(41), 42.0, "Set property sharedItems: 41"},
        {PropertyList("gold"), 1.0, "Set property sharedItems: gold"},
        {PropertyList(foundation::Array{"a", "b"}), 1.0, "Set property sharedItems: [\"a\", \"b\"]"},
        {PropertyList(2.5), 3.5, "Set property sharedItems: 2.5"},
        {PropertyList(true), 2.0, "Set property sharedItems: true"},
    };
    const TrackerName name("sharedItems");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLine);
        // The log is cleared per case, so each case's three lines are compared alone.
        log->clear();
        tracker->track(name);
        tracker->setProperty(name, c.property);
        settle();
        EXPECT_EQ(tracker->property(name), c.property);
        tracker->track(name);
        settle();
        EXPECT_EQ(stored("tracker-sharedItems"), PropertyList(c.countAfterTrack));
        EXPECT_EQ(trackerLogs(), (std::vector<std::string>{"Track: sharedItems", c.logLine, "Track: sharedItems"}));
    }
    auto properties = delegate->calls(RecordingTrackerDelegate::Kind::property);
    // One property call per case, from setProperty; plain tracks make no property calls.
    ASSERT_EQ(properties.size(), 5u);
    EXPECT_EQ(properties[1].value, PropertyList("gold"));
}

// trackError raises the error count and forwards the error and its parameters, with no log line.
// The end() that follows finds no timer, so it reports 0 s, and its log line is the only one.
TEST_F(TrackerTests, TrackErrorCountsAndForwardsWithoutLogOrTimer)
{
    auto error = foundation::NSError::withDescription("Camera", 3, "Could not save the movie");
    kykit::TrackerParameters parameters{{"where", "save"}};
    tracker->trackError(TrackerName::error(), parameters, error);
    tracker->trackError(TrackerName::error(), std::nullopt, error);
    tracker->end(TrackerName::error());
    settle();
    EXPECT_EQ(tracker->count(TrackerName::error()), 2);
    auto errors = delegate->calls(RecordingTrackerDelegate::Kind::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].error, error);
    EXPECT_EQ(errors[0].parameters, parameters);
    EXPECT_EQ(errors[1].parameters, std::nullopt);
    EXPECT_EQ(delegate->calls(RecordingTrackerDelegate::Kind::end).at(0).duration, 0.0);
    EXPECT_EQ(trackerLogs(), (std::vector<std::string>{"End: error"}));
}

// The delegate is dropped before the call, yet the track is still counted and logged.
TEST_F(TrackerTests, DelegateIsHeldWeakly)
{
    auto gone = std::make_shared<RecordingTrackerDelegate>();
    tracker->setDelegate(gone);
    std::weak_ptr<RecordingTrackerDelegate> watch = gone;
    gone.reset();
    EXPECT_TRUE(watch.expired());
    tracker->track(TrackerName("takePhoto"));
    settle();
    EXPECT_EQ(tracker->count(TrackerName("takePhoto")), 1);
    EXPECT_EQ(trackerLogs(), (std::vector<std::string>{"Track: takePhoto"}));
}

TEST_F(TrackerTests, EventTextForm)
{
    auto date = foundation::Date{1'700'000'000};
    struct Case {
        Tracker::Event event;
        std::string expected;
    };
    const Case cases[] = {
        {{TrackerName("launch"), 3, 125.5, std::nullopt}, "launch: 3 [total duration: 2m 5s]"},
        {{TrackerName("session"), 1, 59.99, std::nullopt}, "session: 1 [total duration: 0m 59s]"},
        {{TrackerName("session"), 2, 0.0, std::nullopt}, "session: 2 [total duration: 0m 0s]"},
        {{TrackerName("launch"), 7, std::nullopt, date}, "launch: 7 " + kykit::formattedText(date)},
        {{TrackerName("x"), 1, 1e30, std::nullopt}, "x: 1 [total duration: 16666666666666666704873979904m 16s]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.event.description(), c.expected);
    }
}

// A text stored as the count reads as 0, and a last-occurrence entry that is not a date reads as
// absent.
TEST_F(TrackerTests, EventReadsDurationAndDate)
{
    defaults->set("tracker-launch", 3.0);
    defaults->set("tracker-launch-Duration", 125.5);
    defaults->set("tracker-launch-LastOccurAt", foundation::Date{1'700'000'000});
    defaults->set("tracker-tier", "gold");
    defaults->set("tracker-tier-LastOccurAt", "not a date");
    auto launch = tracker->event(TrackerName::launch());
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->count, 3);
    EXPECT_EQ(launch->duration, 125.5);
    EXPECT_EQ(launch->lastOccurAt, foundation::Date{1'700'000'000});
    auto tier = tracker->event(TrackerName::tier());
    ASSERT_TRUE(tier.has_value());
    EXPECT_EQ(tier->count, 0);
    EXPECT_EQ(tier->lastOccurAt, std::nullopt);
}

TEST_F(TrackerTests, SanitizedName)
{
    // Dashes and dots become underscores and spaces are removed. So " - . " leaves only two
    // underscores.
    EXPECT_EQ(Tracker::sanitizedName(TrackerName("record-video.start now")), "record_video_startnow");
    EXPECT_EQ(Tracker::sanitizedName(TrackerName("plain")), "plain");
    EXPECT_EQ(Tracker::sanitizedName(TrackerName(" - . ")), "__");
}

// An empty store gives no summary line. The line then holds the first-use date in whole seconds
// (123.75 becomes 123), the session count and duration, the launch count and the two reward
// entries.
TEST_F(TrackerTests, SummaryLine)
{
    EXPECT_EQ(tracker->summaryLine(), std::nullopt);
    defaults->set("tracker-session", 4.0);
    EXPECT_EQ(tracker->summaryLine(), "1;0;4;0.0;0;0;0");
    defaults->set("tracker-session-Duration", 93.5);
    defaults->set("tracker-launch", 10.0);
    seedRewardTotal(7);
    defaults->set("tracker-firstUsedOn", foundation::Date{1'700'000'123.75});
    EXPECT_EQ(tracker->summaryLine(), "1;1700000123;4;93.5;10;7;7");
}

TEST(TrackerNameTests, KeysAndBuiltInNames)
{
    // Persistent keys are the raw name behind a "tracker-" prefix, and names compare
    // case-sensitively. builtInNames lists five names in a fixed order, and tier is not among
    // them.
    EXPECT_EQ(TrackerName::launch().persistentKey(), "tracker-launch");
    EXPECT_EQ(TrackerName::currentVersionFirstUsedOn().rawValue, "currentVersionFirstUsedOn");
    EXPECT_EQ(TrackerName("Launch"), TrackerName("Launch"));
    EXPECT_NE(TrackerName("Launch"), TrackerName::launch());
    EXPECT_TRUE(TrackerName::error().isBuiltIn());
    EXPECT_FALSE(TrackerName::tier().isBuiltIn());
    EXPECT_EQ(TrackerName::builtInNames(),
        (std::vector<TrackerName>{TrackerName::launch(), TrackerName::session(), TrackerName::firstUsedOn(),
            TrackerName::significantEvent(), TrackerName::error()}));
}

} // namespace
