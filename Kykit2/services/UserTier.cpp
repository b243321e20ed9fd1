/*
 * Maps UserTier values to and from their raw integers and lower-case names, gives each tier its
 * interval, and derives a tier from usage figures. The tier is found by walking the thresholds
 * table from diamond down. kNames and kIntervals are both indexed by the raw value, so their order
 * must follow the enum. defaultTier reads the figures from the shared tracker, and defaultRule
 * wraps it in a closure that recomputes the tier on every call.
 */
#include "Kykit2/services/UserTier.h"

#include <cctype>
#include <string>

#include "Kykit2/services/Tracker.h"
#include "Kykit2/services/UsageInfo.h"
#include "platform/foundation/TextCase.h"

namespace kykit::UserTiers {

namespace {

constexpr std::array<std::string_view, 6> kNames{"green", "bronze", "silver", "gold", "titanium", "diamond"};
constexpr std::array<double, 6> kIntervals{21600, 10800, 3600, 1800, 1200, 600};

struct Threshold {
    UserTier tier;
    float points, launches, days;
};

// From the top; the first row whose three conditions hold gives the tier.
constexpr Threshold kThresholds[] = {
    {UserTier::diamond, 400, 15, 120},
    {UserTier::titanium, 100, 10, 30},
    {UserTier::gold, 30, 7, 10},
    {UserTier::silver, 10, 4, 4},
    {UserTier::bronze, 5, 2, 2},
};

} // namespace

std::optional<UserTier> fromRawValue(std::int64_t raw)
{
    // The range is checked before the cast, so no integer outside 0...5 is turned into a UserTier.
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<UserTier>(raw);
}

std::optional<UserTier> fromName(std::string_view name)
{
    const std::string lower = foundation::asciiLowercased(name);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == lower)
            return static_cast<UserTier>(i);
    }
    return std::nullopt;
}

std::string_view name(UserTier tier)
{
    // .at throws std::out_of_range for a tier value outside 0...5 instead of reading past the
    // table.
    return kNames.at(static_cast<std::size_t>(tier));
}

double interval(UserTier tier)
{
    return kIntervals.at(static_cast<std::size_t>(tier));
}

UserTier tierForFigures(std::int64_t points, std::int64_t launches, std::int64_t days, float divisor)
{
    // Single precision throughout; a NaN (0 / 0) fails every comparison.
    const float p = static_cast<float>(points) / divisor;
    const float l = static_cast<float>(launches) / divisor;
    const float d = static_cast<float>(days) / divisor;
    // Example with divisor 1: 40 points, 8 launches and 12 days fail diamond and titanium (40 <
    // 100) but pass gold. With divisor 2 the figures become 20, 4 and 6, which give silver. A zero
    // divisor with positive figures gives infinity, so the result is diamond.
    for (const auto& row : kThresholds) {
        if (p >= row.points && l >= row.launches && d >= row.days)
            return row.tier;
    }
    return UserTier::green;
}

UserTier defaultTier(float divisor)
{
    const auto& tracker = Tracker::shared();
    // A figure the tracker does not hold counts as 0.
    return tierForFigures(tracker->integerValue(TrackerName::rewardPoints()).value_or(0),
        tracker->integerValue(TrackerName::launch()).value_or(0), UsageInfo::daysSinceFirstUse(), divisor);
}

UserTierRule defaultRule(float divisor)
{
    return [divisor](UserTier) { return defaultTier(divisor); };
}

} // namespace kykit::UserTiers
