/*
 * Reads usage figures on demand. Counts, dates, tier and versions go through the typed reads on
 * the tracker's user defaults, and session figures through the tracker's session event. An absent
 * entry becomes 0, an empty list or none, and description calls each getter again to fill its
 * lines.
 */
#include "Kykit2/services/UsageInfo.h"

#include <cmath>
#include <limits>

#include "Kykit2/services/Tracker.h"
#include "Kykit2/services/UserDefaultsAccess.h"

namespace kykit {

namespace {

const foundation::UserDefaults& store()
{
    return *Tracker::shared()->userDefaults();
}

std::int64_t integerOf(const TrackerName& name)
{
    // integer() converts other kinds too, so a stored text "5" counts as 5; only an absent entry
    // gives 0.
    return integer(store(), name).value_or(0);
}

std::int64_t daysSince(const TrackerName& name)
{
    auto when = date(store(), name);
    return when ? UsageInfo::days(*when) : 0;
}

// Truncation toward zero that cannot overflow (a stored duration may be anything).
std::int64_t truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The literal rounds to 2^63 as a double, the first value beyond int64, so this test and the
    // next catch every value the cast below could not hold.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace

std::int64_t UsageInfo::days(foundation::Date date)
{
    double seconds = foundation::Date::now().timeIntervalSince(date);
    // The negated test also sends NaN to 0. Example: 3 days and 5 hours ago is 277200 seconds, and
    // 277200 / 86400 = 3.21, truncated to 3.
    if (!(seconds > 0))
        return 0;
    return truncated(seconds / 86400.0);
}

std::int64_t UsageInfo::launchCount() { return integerOf(TrackerName::launch()); }
std::int64_t UsageInfo::significantEventCount() { return integerOf(TrackerName::significantEvent()); }
std::int64_t UsageInfo::rewardPoints() { return integerOf(TrackerName::rewardPoints()); }
std::int64_t UsageInfo::currentVersionLaunchCount() { return integerOf(TrackerName::currentVersionLaunch()); }
std::int64_t UsageInfo::daysSinceFirstUse() { return daysSince(TrackerName::firstUsedOn()); }
std::int64_t UsageInfo::daysSinceCurrentVersionFirstUse() { return daysSince(TrackerName::currentVersionFirstUsedOn()); }

std::optional<UserTier> UsageInfo::userTier()
{
    auto value = object(store(), TrackerName::tier());
    // An entry of another kind than text, such as a number, means no tier.
    if (!value || !value->text())
        return std::nullopt;
    return UserTiers::fromName(*value->text());
}

std::int64_t UsageInfo::sessionCount()
{
    auto event = Tracker::shared()->event(TrackerName::session());
    return event ? event->count : 0;
}

double UsageInfo::sessionDuration()
{
    auto event = Tracker::shared()->event(TrackerName::session());
    return event ? event->duration.value_or(0) : 0;
}

double UsageInfo::averageSessionDuration()
{
    auto event = Tracker::shared()->event(TrackerName::session());
    // A count of 0 or less gives 0 rather than a division by zero; an absent duration counts as 0
    // seconds.
    if (!event || event->count <= 0)
        return 0;
    return event->duration.value_or(0) / static_cast<double>(event->count);
}

std::vector<std::string> UsageInfo::versionsInstalled()
{
    return stringArray(store(), TrackerName::versionsInstalled()).value_or(std::vector<std::string>{});
}

std::string UsageInfo::description()
{
    auto tier = userTier();
    std::string versions = "[";
    auto installed = versionsInstalled();
    for (std::size_t i = 0; i < installed.size(); ++i) {
        if (i)
            versions += ", ";
        versions += "\"" + installed[i] + "\"";
    }
    versions += "]";
    // Versions print as ["1.0", "1.1"], or [] when there are none. The average is cut to whole
    // seconds, so 3 sessions totalling 100 seconds show "average 33 sec".
    return "Launch count: " + std::to_string(launchCount())
        + "\nSignificant event count: " + std::to_string(significantEventCount())
        + "\nReward Points: " + std::to_string(rewardPoints())
        + "\nUser Tier: " + std::string(tier ? UserTiers::name(*tier) : "nil")
        + "\nDays since installed: " + std::to_string(daysSinceFirstUse())
        + "\nVersions installed: " + versions
        + "\nLaunch count current version: " + std::to_string(currentVersionLaunchCount())
        + "\nDays since installed current version: " + std::to_string(daysSinceCurrentVersionFirstUse())
        + "\nSessions: " + std::to_string(sessionCount()) + ", average " + std::to_string(truncated(averageSessionDuration())) + " sec";
}

} // namespace kykit
