#pragma once
// The user's engagement tier, six grades from green (0) to diamond (5), ordered by their raw
// values, and the default rule that derives the tier from the tracker's usage figures. The text
// form of a tier is its case name in lower case; that is what the tracker property "tier" holds.
// Plain values and pure functions apart from the rule's reading of Tracker::shared()'s store
// (safe from any thread).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kykit {

enum class UserTier : std::int8_t { green = 0, bronze = 1, silver = 2, gold = 3, titanium = 4, diamond = 5 };

// The rule Engine recomputes the tier with: given the current tier, the tier to have.
using UserTierRule = std::function<UserTier(UserTier)>;

namespace UserTiers {

inline constexpr std::array<UserTier, 6> allCases{UserTier::green, UserTier::bronze, UserTier::silver,
    UserTier::gold, UserTier::titanium, UserTier::diamond};

// The user-info keys of "userTierDidChange"; their values are UserTier values.
inline constexpr std::string_view oldKey = "old";
inline constexpr std::string_view newKey = "new";

// 0 ... 5; none for any other integer.
std::optional<UserTier> fromRawValue(std::int64_t raw);
// The lower-cased text compared with the six case names; none when it is no name (a leading
// blank or extra letters included).
std::optional<UserTier> fromName(std::string_view name);
// "green" ... "diamond".
std::string_view name(UserTier tier);
// A per-tier time span in seconds, from 6 hours (green) down to 10 minutes (diamond).
double interval(UserTier tier);

// The tier the current figures of Tracker::shared() earn (reward points, launches, days since first
// use), each divided by `divisor` in single precision and compared with the thresholds table.
UserTier defaultTier(float divisor);
// The tier the given figures earn (the table itself).
UserTier tierForFigures(std::int64_t points, std::int64_t launches, std::int64_t days, float divisor);
// A rule that ignores the tier it is given and returns defaultTier(divisor), computed at each call.
UserTierRule defaultRule(float divisor);

} // namespace UserTiers

} // namespace kykit
