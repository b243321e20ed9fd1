#pragma once
// The motion source of a Linux machine. Where the machine has an accelerometer served by
// iio-sensor-proxy (the D-Bus service "net.hadess.SensorProxy" on the system bus, as convertible
// laptops and Linux phones have), the source claims the accelerometer from the first `begin` to
// the last `end` and turns the proxy's orientation reading into a gravity vector:
//
//   "normal"     (0, -1, 0)  upright            "bottom-up"  (0, 1, 0)   upside down
//   "right-up"   (-1, 0, 0)  turned to the left "left-up"    (1, 0, 0)   turned to the right
//   "undefined"  none (the proxy cannot tell, e.g. lying flat)
//
// Without a system bus, without the service, or when it has no accelerometer, the machine is a
// desktop standing upright: the gravity is fixed at (0, -1, 0). The choice is made at each first
// `begin` and logged once (category "Motion"). A reading that fails later gives no sample.
// The bus address can be changed with DBUS_SYSTEM_BUS_ADDRESS, as for every sd-bus client.
//
// Any thread; the bus connection is used under one lock.

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/coremotion/MotionSource.h"

namespace coremotion {

class SystemMotionSource final : public MotionSource {
public:
    SystemMotionSource();
    ~SystemMotionSource() override;

    std::optional<CMAcceleration> currentGravity() override;
    void begin() override;
    void end() override;

    // Whether the accelerometer of the sensor proxy is claimed now.
    bool usesSensorProxy() const;

    // The gravity that the proxy's orientation reading stands for (table above); none for
    // "undefined" and for any text the proxy does not define.
    static std::optional<CMAcceleration> gravityForAccelerometerOrientation(std::string_view orientation);

private:
    struct Bus;
    void connectLocked();
    void disconnectLocked();

    mutable std::mutex m_mutex;
    int m_listeners = 0;
    std::unique_ptr<Bus> m_bus; // set while the accelerometer is claimed
};

} // namespace coremotion
