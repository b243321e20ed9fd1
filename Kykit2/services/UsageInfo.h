#pragma once
// Read-only usage figures computed afresh on every read from what Tracker::shared() has stored:
// launch counts, reward points, the user tier, sessions and their average length, days since
// first use, and the installed versions, plus a nine-line description of them all. Nothing is
// cached or locked; the store may be read from any thread. Work still queued on the tracker's
// queue is not visible yet.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kykit2/services/UserTier.h"
#include "platform/foundation/Date.h"

namespace kykit {

class UsageInfo {
public:
    UsageInfo() = delete;

    static std::int64_t launchCount();
    static std::int64_t significantEventCount();
    static std::int64_t rewardPoints();
    // The tier entry when it holds a text that names a tier (in any letter case).
    static std::optional<UserTier> userTier();
    static std::int64_t sessionCount();
    static double sessionDuration();
    static double averageSessionDuration();
    static std::int64_t daysSinceFirstUse();
    static std::int64_t daysSinceCurrentVersionFirstUse();
    static std::vector<std::string> versionsInstalled();
    static std::int64_t currentVersionLaunchCount();
    static std::string description();

    // Whole days from the date to now; 0 for now or a date in the future.
    static std::int64_t days(foundation::Date date);
};

} // namespace kykit
