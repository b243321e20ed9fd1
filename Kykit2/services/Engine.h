#pragma once
// The house library's start-up: Engine::start wires the usage tracker, the application family and
// the user's engagement tier together once at launch, and from then on keeps the tier up to date
// (at every reward-point change and every time the application enters the background).
//
// Everything is class-level; an instance holds nothing (the application's settings class derives
// from Engine only for its initialiser). The tier lives in the tracker property "tier" as its
// name. A recomputation reads, compares and writes the tier as one step under one lock, and counts
// a tier write the tracker has queued but not stored yet as the tier in force, so concurrent
// triggers (the main thread and the tracker's queue) announce a change exactly once. The rule runs
// under that lock and must not call updateUserTier itself; the lock is never held while posting.

#include <functional>
#include <memory>
#include <string_view>

#include "Kykit2/services/UserTier.h"
#include "platform/foundation/OSLog.h"

namespace kykit {

class Tracker;
class TrackerDelegate;
class AppFamilyManager;

inline constexpr std::string_view userTierDidChangeNotification = "userTierDidChange";

class Engine {
public:
    Engine() = default;
    virtual ~Engine() = default;

    // Once, on the main thread, while the application finishes launching. In this order: takes the
    // tracker, starts it with the delegate, stores "deviceModelCode" (when trackDeviceModel), sets
    // the family up with a completion that stores "installed" and "uninstalled" (when
    // trackDeviceModel; it runs after the family's refresh, on the main queue), takes the rule,
    // recomputes the tier, and observes "rewardPointsDidChange" and the did-enter-background
    // notification (for the rest of the process) to recompute it.
    static void start(std::shared_ptr<Tracker> tracker, std::shared_ptr<AppFamilyManager> appFamilyManager,
        std::shared_ptr<TrackerDelegate> trackerDelegate, bool trackDeviceModel, UserTierRule tierRule);

    // Recomputes the tier with the rule; on a change logs "User tier changed to: <name>", stores
    // it and posts "userTierDidChange" with {"old": UserTier, "new": UserTier}. Without a rule
    // does nothing. Any thread.
    static void updateUserTier();

    // The stored tier: the tracker's "tier" entry read at once; green when absent, not a text or
    // no tier's name.
    static UserTier currentUserTier();

    // The Boolean "FASTLANE_SNAPSHOT" of the standard user defaults (false when absent).
    static bool isRunningSnapshot();

    // Tracker::shared() until start replaces it.
    static std::shared_ptr<Tracker> tracker();
    static UserTierRule userTierRule();
    static void setUserTierRule(UserTierRule rule);

    // The "Engine" category; the application family writes here too.
    static const foundation::OSLog& log();

    // Forgets the tracker, the rule and the observers of start (tests only).
    static void resetForTesting();
};

} // namespace kykit
