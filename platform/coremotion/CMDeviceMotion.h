#pragma once
// One device-motion sample: the direction of gravity in the device's own axes, in units of g
// (x to the device's right edge, y to its top edge, z out of the screen), and when it was taken.
// Plain values, safe to copy between threads.

namespace coremotion {

struct CMAcceleration {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const CMAcceleration&) const = default;
};

struct CMDeviceMotion {
    CMAcceleration gravity;
    // Seconds on the monotonic clock when the sample was taken.
    double timestamp = 0;
};

} // namespace coremotion
