#pragma once
// Location values: a position on the earth with its accuracy and the moment it was taken, the
// authorisation states a location service can be in, and the accuracy a manager may ask for.
// Plain, copyable values, safe to share across threads.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/foundation/Date.h"

namespace corelocation {

struct CLLocationCoordinate2D {
    double latitude = 0;   // degrees, -90 ... 90
    double longitude = 0;  // degrees, -180 ... 180

    bool operator==(const CLLocationCoordinate2D&) const = default;
};

// Metres; a negative accuracy means the value is not known.
using CLLocationAccuracy = double;
using CLLocationDistance = double;

inline constexpr CLLocationAccuracy kCLLocationAccuracyBestForNavigation = -2;
inline constexpr CLLocationAccuracy kCLLocationAccuracyBest = -1;
inline constexpr CLLocationAccuracy kCLLocationAccuracyNearestTenMeters = 10;
inline constexpr CLLocationAccuracy kCLLocationAccuracyHundredMeters = 100;
inline constexpr CLLocationAccuracy kCLLocationAccuracyKilometer = 1000;

struct CLLocation {
    CLLocationCoordinate2D coordinate;
    CLLocationDistance altitude = 0;
    CLLocationAccuracy horizontalAccuracy = 0;
    CLLocationAccuracy verticalAccuracy = -1;
    foundation::Date timestamp;

    bool operator==(const CLLocation&) const = default;
};

// The platform's authorisation values. The type is open: a value outside the named ones (a
// status a later system may add) is representable, and readers decide what it means.
enum class CLAuthorizationStatus : std::int32_t {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

// "notDetermined", "restricted", "denied", "authorizedAlways", "authorizedWhenInUse"; none for
// any other text (exact spelling).
std::optional<CLAuthorizationStatus> authorizationStatusNamed(std::string_view name);

// The kind of permission a request asks for.
enum class CLAuthorizationRequest { whenInUse, always };

} // namespace corelocation
