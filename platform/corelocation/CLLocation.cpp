/*
 * Maps the exact names of the authorisation states to their values.
 */
#include "platform/corelocation/CLLocation.h"

#include <array>
#include <utility>

namespace corelocation {

namespace {

// Values outside these five have no name, so lookup of any other text gives none.
constexpr std::array<std::pair<CLAuthorizationStatus, std::string_view>, 5> kNames{{
    {CLAuthorizationStatus::notDetermined, "notDetermined"},
    {CLAuthorizationStatus::restricted, "restricted"},
    {CLAuthorizationStatus::denied, "denied"},
    {CLAuthorizationStatus::authorizedAlways, "authorizedAlways"},
    {CLAuthorizationStatus::authorizedWhenInUse, "authorizedWhenInUse"},
}};

} // namespace

std::optional<CLAuthorizationStatus> authorizationStatusNamed(std::string_view name)
{
    // Linear, case-sensitive comparison over the five entries.
    for (const auto& [status, text] : kNames) {
        if (text == name)
            return status;
    }
    return std::nullopt;
}

} // namespace corelocation
