#pragma once
// Where device-motion samples come from. A motion manager (CMMotionManager.h) asks its source
// for the current gravity at each tick of its update interval, between `begin` and `end`; a source
// may need that bracket to switch its sensor on and off (the Linux source claims the accelerometer
// while anyone listens). Begins and ends are counted, so several managers can share a source.
//
// The process-wide source is the Linux one (SystemMotionSource) unless a test installs another
// with setCurrent. Every member may be called from any thread.

#include <memory>
#include <optional>

#include "platform/coremotion/CMDeviceMotion.h"

namespace coremotion {

class MotionSource {
public:
    virtual ~MotionSource() = default;

    // The gravity now; none when the sensor has no reading to give (the platform's "no sample").
    virtual std::optional<CMAcceleration> currentGravity() = 0;

    // A listener starts and stops. The first begin may switch the sensor on, the last end off.
    virtual void begin() {}
    virtual void end() {}

    static std::shared_ptr<MotionSource> current();
    // Installs `source` as the process-wide one (null restores the Linux source).
    static void setCurrent(std::shared_ptr<MotionSource> source);
};

} // namespace coremotion
