/*
 * Drives VersionedTracker through application start-ups and UIKit life-cycle notifications, and
 * checks the stored keys, the delegate trace and the "Tracker" log lines. launch() builds a new
 * tracker over the fixture's store, as a fresh start of the application would. That lets version
 * history, launch counts and first-use dates carry over from one step to the next. The session
 * tests post notifications to the process-wide default center and run through
 * expectPassesInFreshProcess, so no tracker from another test receives them. Time only moves
 * through loop.advance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "FreshProcess.h"
#include "TrackerFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"

using foundation::Array;
using foundation::Date;
using foundation::PropertyList;
using kykit::TrackerName;
using testing_support::expectPassesInFreshProcess;
using testing_support::RecordingTrackerDelegate;
using testing_support::VersionedTracker;

namespace {

class TrackerLifecycleTests : public testing_support::TrackerFixture {
protected:
    void post(std::string_view name) { foundation::NotificationCenter::defaultCenter().post(std::string(name)); }

    // A start-up of the application at `version`: a new tracker over the same store.
    void launch(const std::string& version)
    {
        // Replaces the fixture's tracker and keeps `defaults`, so the stored counts carry over to
        // the next start-up. Each step before this one set `delegate` to a new recorder, which
        // start() then attaches.
        tracker = VersionedTracker::create(defaults, version);
        tracker->start(delegate);
        settle();
    }

    // Keeps only the "Tracker" category, so log lines from other subsystems do not upset the exact
    // comparisons.
    std::vector<std::string> trackerLogs() const
    {
        std::vector<std::string> messages;
        for (const auto& record : log->records()) {
            if (record.category == "Tracker")
                messages.push_back(record.message);
        }
        return messages;
    }
};

TEST_F(TrackerLifecycleTests, LaunchBookkeepingFollowsTheInstalledVersions)
{
    // One row per start-up: the version launched, then the stored list, the total and per-version
    // launch counts expected afterwards, and whether this launch begins a new current version.
    struct Step {
        std::string version;
        std::vector<std::string> versions;
        double launches;
        double currentVersionLaunches;
        bool newVersion;
    };
    // The fourth row goes back to "1.0". It is appended again rather than matched to the earlier
    // entry, and its per-version count restarts at 1.
    const Step steps[] = {
        {"1.0", {"1.0"}, 1, 1, true},
        {"1.0", {"1.0"}, 2, 2, false},
        {"1.1", {"1.0", "1.1"}, 3, 1, true},
        {"1.0", {"1.0", "1.1", "1.0"}, 4, 1, true},
    };
    // The clock moves 3600 s before the first launch, so the first-use date expected is firstStart
    // plus 3600, and it stays at that value on every later step.
    const Date firstStart = Date::now();
    Date versionStart = firstStart;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.version + " launch " + std::to_string(step.launches));
        // A new recorder for each step, so the trace only shows the calls of this launch.
        delegate = std::make_shared<RecordingTrackerDelegate>();
        log->clear();
        loop.advance(3600);
        launch(step.version);
        // The per-version first-use date moves only on a launch that begins a new version.
        // Example: it is set on steps 1, 3 and 4 and unchanged on step 2.
        if (step.newVersion)
            versionStart = Date::now();

        Array expectedVersions(step.versions.begin(), step.versions.end());
        EXPECT_EQ(stored("tracker-versionsInstalled"), PropertyList(expectedVersions));
        EXPECT_EQ(stored("tracker-launch"), PropertyList(step.launches));
        EXPECT_EQ(stored("tracker-currentVersionLaunch"), PropertyList(step.currentVersionLaunches));
        EXPECT_EQ(stored("tracker-firstUsedOn"), PropertyList(firstStart.addingTimeInterval(3600)));
        EXPECT_EQ(stored("tracker-currentVersionFirstUsedOn"), PropertyList(versionStart));
        EXPECT_EQ(stored("tracker-launch-LastOccurAt"), PropertyList(Date::now()));
        // Only the overall launch gets a last-occurrence date. The per-version count is written
        // without one.
        EXPECT_EQ(stored("tracker-currentVersionLaunch-LastOccurAt"), std::nullopt);
        EXPECT_EQ(delegate->trace(), (std::vector<std::string>{"track launch", "track currentVersionLaunch"}));
        // Read from the new tracker's queue, because `tracker` was replaced and the fixture's
        // queueThread belongs to the first one.
        auto trackerThread = tracker->queue()->sync([] { return std::this_thread::get_id(); });
        for (const auto& call : delegate->calls()) {
            EXPECT_EQ(call.parameters, std::nullopt);
            EXPECT_FALSE(call.delegateFlag);
            EXPECT_EQ(call.rewardPoints, 0);
            EXPECT_EQ(call.thread, trackerThread);
        }
        EXPECT_EQ(trackerLogs(), (std::vector<std::string>{"Track: launch", "Track: currentVersionLaunch"}));
    }
}

// Each row stores a malformed value, then launches "1.0". The version list must then be replaced
// by ["1.0"], the seeded per-version count of 7 must restart at 1, and the launch must be treated
// as a new version.
TEST_F(TrackerLifecycleTests, MalformedEntriesAreReplacedAndTheVersionCountsAsNew)
{
    struct Case {
        const char* what;
        PropertyList versions;
        PropertyList firstUsedOn;
    };
    const Case cases[] = {
        {"versions not a list", PropertyList("1.0"), PropertyList(Date{1'600'000'000})},
        {"a version not a text", PropertyList(Array{"1.0", 2}), PropertyList("yesterday")},
        {"first use a number", PropertyList(Array{}), PropertyList(1'600'000'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        defaults->set("tracker-versionsInstalled", c.versions);
        defaults->set("tracker-firstUsedOn", c.firstUsedOn);
        defaults->set("tracker-currentVersionLaunch", 7.0);
        loop.advance(60);
        launch("1.0");
        EXPECT_EQ(stored("tracker-versionsInstalled"), PropertyList(Array{"1.0"}));
        EXPECT_EQ(stored("tracker-currentVersionLaunch"), PropertyList(1.0));
        EXPECT_EQ(stored("tracker-currentVersionFirstUsedOn"), PropertyList(Date::now()));
        // A stored first-use date survives only if it really is a date. A text or a number is
        // replaced by the launch time.
        auto expectedFirstUse = c.firstUsedOn.date() ? c.firstUsedOn : PropertyList(Date::now());
        EXPECT_EQ(stored("tracker-firstUsedOn"), expectedFirstUse);
    }
}

TEST_F(TrackerLifecycleTests, StartingTwiceCountsTwoLaunches)
{
    // Two starts on the same tracker count as two launches but record the version only once.
    tracker->start(delegate);
    tracker->start(delegate);
    settle();
    EXPECT_EQ(tracker->count(TrackerName::launch()), 2);
    EXPECT_EQ(tracker->count(TrackerName::currentVersionLaunch()), 2);
    EXPECT_EQ(stored("tracker-versionsInstalled"), PropertyList(Array{"1.0"}));
}

// The life-cycle notifications reach every tracker alive in the process, and all of them share one
// session flag: a tracker an earlier test left behind (Tracker::shared(), which lives for the
// whole process) would take part. The tests that post them run in a fresh process.

TEST_F(TrackerLifecycleTests, SessionsFollowTheLifeCycle)
{
    // Runs in a fresh process so that no tracker left alive by another test observes these
    // notifications.
    expectPassesInFreshProcess([&] {
        post(uikit::UIApplicationDidBecomeActiveNotification);
        settle();
        EXPECT_TRUE(kykit::Tracker::isSessionActive());
        // Session length: 20 s then 10 s inside one session gives 30. The second DidBecomeActive
        // does not start a new session, and the 5 s after resigning, with a second resign and a
        // terminate, add nothing.
        loop.advance(20);
        post(uikit::UIApplicationDidBecomeActiveNotification); // still the same session
        settle();
        loop.advance(10);
        post(uikit::UIApplicationWillResignActiveNotification);
        settle();
        EXPECT_FALSE(kykit::Tracker::isSessionActive());
        loop.advance(5);
        post(uikit::UIApplicationWillResignActiveNotification);
        post(uikit::UIApplicationWillTerminateNotification);
        settle();

        EXPECT_EQ(tracker->count(TrackerName::session()), 1);
        EXPECT_EQ(stored("tracker-session-Duration"), PropertyList(30.0));
        EXPECT_EQ(delegate->trace(), (std::vector<std::string>{"track session", "end session"}));
        EXPECT_DOUBLE_EQ(delegate->calls(RecordingTrackerDelegate::Kind::end).at(0).duration, 30.0);
        EXPECT_EQ(trackerLogs(),
            (std::vector<std::string>{"BecomeActive", "Track: session", "ResignActive", "End: session"}));

        // The next foreground period is a second session, its length added to the total.
        post(uikit::UIApplicationDidBecomeActiveNotification);
        settle();
        // A second session of 2.5 s brings the stored total to 30 + 2.5 = 32.5 and the session
        // count to 2.
        loop.advance(2.5);
        post(uikit::UIApplicationWillResignActiveNotification);
        settle();
        EXPECT_EQ(tracker->count(TrackerName::session()), 2);
        EXPECT_EQ(stored("tracker-session-Duration"), PropertyList(32.5));
    });
}

TEST_F(TrackerLifecycleTests, TerminationWritesTheSessionsEndBeforeReturning)
{
    expectPassesInFreshProcess([&] {
        post(uikit::UIApplicationDidBecomeActiveNotification);
        settle();
        loop.advance(12);
        // Checked without settle(): termination must write the session's end and call the delegate
        // before the post returns.
        post(uikit::UIApplicationWillTerminateNotification);
        // No settling: by the time the notification has been delivered the end is on disk.
        EXPECT_EQ(stored("tracker-session-Duration"), PropertyList(12.0));
        EXPECT_EQ(delegate->trace(), (std::vector<std::string>{"track session", "end session"}));
        EXPECT_EQ(trackerLogs(),
            (std::vector<std::string>{"BecomeActive", "Track: session", "Terminating", "End: session"}));
    });
}

TEST_F(TrackerLifecycleTests, SignificantTimeChangeRestartsRunningTimers)
{
    expectPassesInFreshProcess([&] {
        post(uikit::UIApplicationDidBecomeActiveNotification);
        tracker->track(TrackerName("recordVideo"));
        settle();
        // Ten seconds pass, then the time change restarts every running timer. So both the session
        // and recordVideo count only the 5 s that follow.
        loop.advance(10);
        post(uikit::UIApplicationSignificantTimeChangeNotification);
        settle();
        loop.advance(5);
        tracker->end(TrackerName("recordVideo"));
        post(uikit::UIApplicationWillResignActiveNotification);
        settle();

        EXPECT_EQ(stored("tracker-session-Duration"), PropertyList(5.0));
        EXPECT_EQ(stored("tracker-recordVideo-Duration"), PropertyList(5.0));
        auto ends = delegate->calls(RecordingTrackerDelegate::Kind::end);
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_DOUBLE_EQ(ends[1].duration, 5.0);
        auto logs = trackerLogs();
        EXPECT_NE(std::find(logs.begin(), logs.end(), "significantTimeChange -> reset all tracked times"), logs.end());
    });
}

TEST_F(TrackerLifecycleTests, ATrackerThatIsGoneNoLongerObserves)
{
    expectPassesInFreshProcess([&] {
        // After reset() the weak pointer expires, so nothing else holds a strong reference to the
        // tracker. The post that follows must then start no session.
        std::weak_ptr<kykit::Tracker> watch = tracker;
        tracker.reset();
        EXPECT_TRUE(watch.expired());
        post(uikit::UIApplicationDidBecomeActiveNotification);
        EXPECT_FALSE(kykit::Tracker::isSessionActive());
    });
}

} // namespace
