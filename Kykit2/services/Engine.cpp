/*
 * Keeps Engine's state (the tracker, the tier rule, the count of queued tier writes and the
 * observers) in one never-destroyed record behind one mutex. start fills it, updateUserTier reads
 * and writes it, and resetForTesting empties it. The tier is read from the tracker's user defaults
 * and written through tracker->setProperty. The change notification is posted only after the mutex
 * is released.
 */
#include "Kykit2/services/Engine.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Kykit2/services/AppFamilyManager.h"
#include "Kykit2/services/DeviceModel.h"
#include "Kykit2/services/Logging.h"
#include "Kykit2/services/Tracker.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/foundation/NoDestructor.h"

namespace kykit {

namespace {

struct State {
    std::mutex mutex;
    // Null until start stores one; trackerLocked then asks for Tracker::shared() anew on each
    // call.
    std::shared_ptr<Tracker> tracker; // null: Tracker::shared()
    UserTierRule rule;
    // Tier writes handed to the tracker's queue and not stored yet, and the last of them: while
    // one is on its way, it is the tier in force, so the next recomputation does not compare
    // against the store's older value and announce the same change again.
    int pendingWrites = 0;
    std::optional<UserTier> lastWritten;
    std::vector<foundation::ObserverToken> observers;
};

State& state()
{
    // Never destroyed: observers may fire during shutdown.
    static foundation::NoDestructor<State> s;
    return *s;
}

// The caller must hold s.mutex; when no tracker was given, nothing is stored, and the shared one
// is fetched every time.
std::shared_ptr<Tracker> trackerLocked(State& s)
{
    return s.tracker ? s.tracker : Tracker::shared();
}

// A missing entry, a non-text value or an unknown name all read as green, so a first recomputation
// compares against green.
UserTier storedTier(const Tracker& tracker)
{
    auto value = object(*tracker.userDefaults(), TrackerName::tier());
    if (!value || !value->text())
        return UserTier::green;
    return UserTiers::fromName(*value->text()).value_or(UserTier::green);
}

} // namespace

const foundation::OSLog& Engine::log()
{
    static const foundation::NoDestructor<foundation::OSLog> log(makeOSLog("Engine"));
    return *log;
}

std::shared_ptr<Tracker> Engine::tracker()
{
    std::lock_guard lock(state().mutex);
    return trackerLocked(state());
}

UserTierRule Engine::userTierRule()
{
    std::lock_guard lock(state().mutex);
    return state().rule;
}

void Engine::setUserTierRule(UserTierRule rule)
{
    std::lock_guard lock(state().mutex);
    state().rule = std::move(rule);
}

UserTier Engine::currentUserTier()
{
    // Reads the store directly and ignores writes still queued on the tracker, so right after a
    // change it can return the previous tier.
    return storedTier(*tracker());
}

bool Engine::isRunningSnapshot()
{
    return boolValue(*foundation::UserDefaults::standard(), UserDefaultsName("FASTLANE_SNAPSHOT"), false);
}

void Engine::start(std::shared_ptr<Tracker> tracker, std::shared_ptr<AppFamilyManager> appFamilyManager,
    std::shared_ptr<TrackerDelegate> trackerDelegate, bool trackDeviceModel, UserTierRule tierRule)
{
    {
        std::lock_guard lock(state().mutex);
        // Stored first, so tracker() and every later recomputation use this tracker rather than
        // the shared one.
        state().tracker = tracker;
    }
    tracker->start(trackerDelegate);
    if (trackDeviceModel)
        tracker->setProperty(TrackerName::deviceModelCode(), foundation::PropertyList(machine().value_or("")));
    appFamilyManager->setup([tracker, appFamilyManager, trackDeviceModel] {
        if (!trackDeviceModel)
            return;
        tracker->setProperty(TrackerName::installed(), foundation::PropertyList(appFamilyManager->installedAppsText()));
        tracker->setProperty(TrackerName::uninstalled(), foundation::PropertyList(appFamilyManager->uninstalledAppsText()));
    });
    setUserTierRule(std::move(tierRule));
    // One recomputation at launch, once the rule is in place; without it the stored tier would
    // stand until the first reward-point or background notification.
    updateUserTier();

    auto& center = foundation::NotificationCenter::defaultCenter();
    auto rewards = center.addObserver(std::string(rewardPointsDidChangeNotification), nullptr, nullptr,
        [](const foundation::Notification&) { Engine::updateUserTier(); });
    auto background = center.addObserver(std::string(uikit::UIApplicationDidEnterBackgroundNotification), nullptr, nullptr,
        [](const foundation::Notification&) { Engine::updateUserTier(); });
    std::lock_guard lock(state().mutex);
    state().observers.push_back(std::move(rewards));
    state().observers.push_back(std::move(background));
}

void Engine::updateUserTier()
{
    UserTier oldTier, newTier;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.rule)
            return;
        auto tracker = trackerLocked(s);
        // Example: the stored tier is green and the rule returns T, so a write of T is queued with
        // pendingWrites 1. A trigger that arrives before it is stored starts from T, not green,
        // and does not announce green to T a second time.
        oldTier = s.pendingWrites > 0 && s.lastWritten ? *s.lastWritten : storedTier(*tracker);
        newTier = s.rule(oldTier);
        if (newTier == oldTier)
            return;
        logInfo("User tier changed to: " + std::string(UserTiers::name(newTier)), log());
        ++s.pendingWrites;
        s.lastWritten = newTier;
        tracker->setProperty(TrackerName::tier(), foundation::PropertyList(std::string(UserTiers::name(newTier))));
        // The tracker's queue is serial: this runs right after the write above has been stored.
        tracker->queue()->async([] {
            std::lock_guard lock(state().mutex);
            if (state().pendingWrites > 0)
                --state().pendingWrites;
        });
    }
    // Posted outside the lock, so an observer may call Engine's locking functions. The user info
    // carries the old and new tiers as values.
    foundation::NotificationCenter::defaultCenter().post(std::string(userTierDidChangeNotification), {},
        {{std::string(UserTiers::oldKey), oldTier}, {std::string(UserTiers::newKey), newTier}});
}

void Engine::resetForTesting()
{
    std::vector<foundation::ObserverToken> observers;
    {
        std::lock_guard lock(state().mutex);
        // The tokens are moved out under the lock and dropped only when this function returns,
        // after the lock is released.
        observers = std::move(state().observers);
        state().observers.clear();
        state().tracker.reset();
        state().rule = nullptr;
        state().pendingWrites = 0;
        state().lastWritten.reset();
    }
}

} // namespace kykit
