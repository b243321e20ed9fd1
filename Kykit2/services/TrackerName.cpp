/*
 * Defines each tracker name as a function returning a static constant built from the function's
 * own name as text, so launch() holds "launch". builtInNames gathers five of them once, and
 * isBuiltIn searches that list.
 */
#include "Kykit2/services/TrackerName.h"

#include <algorithm>

namespace kykit {

// Function-local statics, so that other static initialisers may already use the names.
#define KYKIT_TRACKER_NAME(name)                    \
    const TrackerName& TrackerName::name()          \
    {                                               \
        static const TrackerName value{#name};      \
        return value;                               \
    }

KYKIT_TRACKER_NAME(launch)
KYKIT_TRACKER_NAME(session)
KYKIT_TRACKER_NAME(firstUsedOn)
KYKIT_TRACKER_NAME(versionsInstalled)
KYKIT_TRACKER_NAME(currentVersionLaunch)
KYKIT_TRACKER_NAME(currentVersionFirstUsedOn)
KYKIT_TRACKER_NAME(tier)
KYKIT_TRACKER_NAME(installed)
KYKIT_TRACKER_NAME(uninstalled)
KYKIT_TRACKER_NAME(deviceModelCode)
KYKIT_TRACKER_NAME(significantEvent)
KYKIT_TRACKER_NAME(rewardPoints)
KYKIT_TRACKER_NAME(error)
KYKIT_TRACKER_NAME(interstitialAdShown)
KYKIT_TRACKER_NAME(adMessageShown)
KYKIT_TRACKER_NAME(adMessageAction)

#undef KYKIT_TRACKER_NAME

const std::vector<TrackerName>& TrackerName::builtInNames()
{
    // Only these five count as built-in; the other names defined above, such as tier or
    // rewardPoints, are not in the list.
    static const std::vector<TrackerName> names{launch(), session(), firstUsedOn(), significantEvent(), error()};
    return names;
}

bool TrackerName::isBuiltIn() const
{
    const auto& names = builtInNames();
    // A linear search by TrackerName's operator==, so any name equal to one of the five counts,
    // not only the same object.
    return std::find(names.begin(), names.end(), *this) != names.end();
}

} // namespace kykit
