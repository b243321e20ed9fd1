#pragma once
// A tracker over a private preferences domain, a manual clock, a recording delegate and a log
// capture; `settle()` runs the tracker's queue until no more work is queued from work.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "Kykit2/services/Tracker.h"
#include "RecordingTrackerDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"

namespace testing_support {

// A tracker that reports the version a test gives it, standing in for the main bundle's.
class VersionedTracker : public kykit::Tracker {
public:
    static std::shared_ptr<VersionedTracker> create(std::shared_ptr<foundation::UserDefaults> defaults,
                                                    std::string version)
    {
        return make<VersionedTracker>(std::move(defaults), std::move(version));
    }

    VersionedTracker(std::shared_ptr<foundation::UserDefaults> defaults, std::string version)
        : Tracker(std::move(defaults)), m_version(std::move(version))
    {
    }

protected:
    std::string applicationVersion() const override { return m_version; }

private:
    std::string m_version;
};

class TrackerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        kykit::Tracker::resetSessionStateForTesting();
        // A domain no other test has written to, also across the processes that share one test
        // home (a test run in a fresh process: see FreshProcess.h).
        static std::atomic<int> counter{0};
        defaults = foundation::UserDefaults::openForTesting(
            "tracker-tests-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        tracker = VersionedTracker::create(defaults, "1.0");
        tracker->setDelegate(delegate);
        log = testing_support::LogCapture::install();
        queueThread = tracker->queue()->sync([] { return std::this_thread::get_id(); });
    }

    void TearDown() override { log->uninstall(); }

    void settle() { loop.drain({tracker->queue()}); }

    std::optional<foundation::PropertyList> stored(const std::string& key) const { return defaults->object(key); }

    foundation::ManualRunLoop loop;
    std::shared_ptr<foundation::UserDefaults> defaults;
    std::shared_ptr<RecordingTrackerDelegate> delegate = std::make_shared<RecordingTrackerDelegate>();
    std::shared_ptr<VersionedTracker> tracker;
    std::shared_ptr<testing_support::LogCapture> log;
    std::thread::id queueThread;
};

} // namespace testing_support
