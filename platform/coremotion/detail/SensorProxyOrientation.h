#pragma once
// iio-sensor-proxy's orientation reading ("AccelerometerOrientation") as the gravity it stands for:
//
//   "normal"     (0, -1, 0)  upright            "bottom-up"  (0, 1, 0)   upside down
//   "right-up"   (-1, 0, 0)  turned to the left "left-up"    (1, 0, 0)   turned to the right
//
// None for "undefined" (the proxy cannot tell, e.g. lying flat) and for any text the proxy does
// not define.

#include <optional>
#include <string_view>

#include "platform/coremotion/CMDeviceMotion.h"

namespace coremotion::detail {

inline std::optional<CMAcceleration> gravityForAccelerometerOrientation(std::string_view orientation)
{
    if (orientation == "normal")
        return CMAcceleration{0, -1, 0};
    if (orientation == "bottom-up")
        return CMAcceleration{0, 1, 0};
    if (orientation == "right-up")
        return CMAcceleration{-1, 0, 0};
    if (orientation == "left-up")
        return CMAcceleration{1, 0, 0};
    return std::nullopt;
}

} // namespace coremotion::detail
