// The tracker's own bookkeeping: launches and installed versions at start, sessions from the
// application's life cycle, and the reset of running timers when the wall clock jumps.

#include "Kykit2/services/Tracker.h"

#include <atomic>
#include <chrono>
#include <future>

#include "Kykit2/services/BundleExtensions.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"

namespace kykit {

namespace {

// One session state for the process: the application has one foreground period at a time,
// whatever the number of trackers.
std::atomic<bool> s_sessionActive{false};

// How long termination waits for the session's end to be written.
constexpr auto kTerminationWait = std::chrono::seconds(2);

} // namespace

bool Tracker::isSessionActive()
{
    return s_sessionActive.load();
}

void Tracker::resetSessionStateForTesting()
{
    s_sessionActive.store(false);
}

std::string Tracker::applicationVersion() const
{
    auto bundle = foundation::Bundle::main();
    return bundle ? version(*bundle) : "3.142";
}

void Tracker::observeAppLifecycle()
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<Tracker> weakSelf = weak_from_this();
    auto observe = [&](std::string_view name, void (Tracker::*handler)()) {
        m_lifecycleObservers.push_back(center.addObserver(std::string(name), nullptr, nullptr,
            [weakSelf, handler](const foundation::Notification&) {
                if (auto self = weakSelf.lock())
                    ((*self).*handler)();
            }));
    };
    observe(uikit::UIApplicationDidBecomeActiveNotification, &Tracker::applicationBecomeActive);
    observe(uikit::UIApplicationWillResignActiveNotification, &Tracker::applicationResignActive);
    observe(uikit::UIApplicationWillTerminateNotification, &Tracker::applicationTerminating);
    observe(uikit::UIApplicationSignificantTimeChangeNotification, &Tracker::resetTimers);
}

void Tracker::start(const std::shared_ptr<TrackerDelegate>& delegate)
{
    setDelegate(delegate);
    enqueue([](Tracker& tracker) { tracker.recordLaunch(); });
}

void Tracker::recordLaunch()
{
    // Queued behind this bookkeeping, so a new version's launch count starts again at 1.
    track(TrackerName::launch(), std::nullopt, false, true, 0);
    track(TrackerName::currentVersionLaunch(), std::nullopt, false, false, 0);

    auto now = foundation::Date::now();
    if (!date(*m_userDefaults, TrackerName::firstUsedOn()))
        set(*m_userDefaults, TrackerName::firstUsedOn(), now);

    // A list with anything but texts in it counts as no list.
    auto versions = stringArray(*m_userDefaults, TrackerName::versionsInstalled());
    auto current = applicationVersion();
    if (versions && !versions->empty() && versions->back() == current)
        return;
    foundation::Array list;
    for (auto& version : versions.value_or(std::vector<std::string>{}))
        list.emplace_back(std::move(version));
    list.emplace_back(current);
    set(*m_userDefaults, TrackerName::versionsInstalled(), std::move(list));
    set(*m_userDefaults, TrackerName::currentVersionFirstUsedOn(), now);
    removeObject(*m_userDefaults, TrackerName::currentVersionLaunch());
}

void Tracker::beginSession()
{
    if (s_sessionActive.exchange(true))
        return;
    writeLog("BecomeActive");
    track(TrackerName::session(), std::nullopt, false, false, 0);
}

void Tracker::endSession(std::string_view word)
{
    if (!s_sessionActive.exchange(false))
        return;
    writeLog(word);
    end(TrackerName::session(), std::nullopt, 0);
}

void Tracker::resetTimers()
{
    writeLog("significantTimeChange -> reset all tracked times");
    enqueue([](Tracker& tracker) {
        double now = foundation::Clock::current().monotonicNow();
        for (auto& [name, startedAt] : tracker.m_startedAt)
            startedAt = now;
    });
}

void Tracker::applicationBecomeActive()
{
    enqueue([](Tracker& tracker) { tracker.beginSession(); });
}

void Tracker::applicationResignActive()
{
    enqueue([](Tracker& tracker) { tracker.endSession("ResignActive"); });
}

void Tracker::applicationTerminating()
{
    // The process ends soon after this notification: wait (briefly) until the session's end,
    // which endSession queues behind itself, has been written.
    auto written = std::make_shared<std::promise<void>>();
    auto done = written->get_future();
    enqueue([written](Tracker& tracker) {
        tracker.endSession("Terminating");
        tracker.m_queue->async([written] { written->set_value(); });
    });
    if (!m_queue->isCurrent())
        done.wait_for(kTerminationWait);
}

} // namespace kykit
