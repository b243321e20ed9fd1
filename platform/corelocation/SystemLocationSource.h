#pragma once
// The location source of a Linux machine. A desktop has no positioning hardware the program may
// rely on, so everything comes from the platform settings (PlatformSettings.h):
//
//   "locationAuthorization"     the authorisation status by name ("notDetermined", "restricted",
//                               "denied", "authorizedAlways", "authorizedWhenInUse");
//                               default "authorizedWhenInUse"
//   "locationPermissionAnswer"  the user's answer when a request is made while the status is not
//                               determined; default true (granted)
//   "fixedLocation"             the machine's position, an object {"latitude": degrees,
//                               "longitude": degrees, optional "altitude" and
//                               "horizontalAccuracy" in metres}; none by default, and then no
//                               position is ever reported
//
// A value that does not parse is logged (category "Location") and counts as its default.
// Reports arrive as the platform's do, later and on the main queue: the status once for every new
// client, the answer to a request, and the fixed position once each time a client starts updates.
// The delivery can be replaced (tests hand it a queue of their own). Always held by a
// std::shared_ptr; a delivery that arrives after the source is gone does nothing.

#include <functional>
#include <optional>

#include "platform/corelocation/LocationSource.h"
#include "platform/foundation/PlatformSettings.h"

namespace corelocation {

namespace location_settings {
inline constexpr foundation::Setting<std::string_view> kAuthorization{"locationAuthorization", "authorizedWhenInUse"};
inline constexpr foundation::Setting<bool> kPermissionAnswer{"locationPermissionAnswer", true};
inline constexpr std::string_view kFixedLocationKey = "fixedLocation";
} // namespace location_settings

class SystemLocationSource final : public LocationSource {
public:
    using Deliver = std::function<void(std::function<void()>)>;

    // Reports go through `deliver`; the default posts them to the main queue.
    explicit SystemLocationSource(Deliver deliver = {});

    CLAuthorizationStatus authorizationStatus() const override;
    void requestAuthorization(CLAuthorizationRequest kind) override;

private:
    // The status the settings give, and the fixed position they give (none when not set or
    // malformed).
    static CLAuthorizationStatus configuredStatus();
    static std::optional<CLLocation> fixedLocation();

    void didAttach(const std::shared_ptr<LocationSourceClient>& client) override;
    void didStartUpdating(const std::shared_ptr<LocationSourceClient>& client) override;

    std::weak_ptr<SystemLocationSource> selfWeak();
    void settle(CLAuthorizationStatus answer);

    Deliver m_deliver;
    mutable std::mutex m_mutex;
    std::optional<CLAuthorizationStatus> m_answered; // the user's answer, once given
    bool m_asking = false;
};

} // namespace corelocation
