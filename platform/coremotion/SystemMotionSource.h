#pragma once
// The motion source of a Linux machine. Where the machine has an accelerometer served by
// iio-sensor-proxy (the D-Bus service "net.hadess.SensorProxy" on the system bus, as convertible
// laptops and Linux phones have), the source claims the accelerometer from the first `begin` to
// the last `end` and turns the proxy's orientation reading into a gravity vector
// (detail/SensorProxyOrientation.h).
//
// Without a system bus, without the service, or when it has no accelerometer, the machine is a
// desktop standing upright: the gravity is fixed at (0, -1, 0). The choice is made at each first
// `begin` and logged once (category "Motion"). A reading that fails later gives no sample.
// The bus address can be changed with DBUS_SYSTEM_BUS_ADDRESS, as for every sd-bus client.
//
// The calls go on the process's system bus connection (platform/desktop/BusConnection.h), made on
// its queue; each member waits for the proxy's answer, at most 2 s a call, under one lock. Any
// thread but the system bus's queue may call, the main thread too, though the motion manager
// calls on its handler's queue so that the interface never waits for the proxy.

#include <memory>
#include <mutex>
#include <optional>

#include "platform/coremotion/MotionSource.h"
#include "platform/desktop/BusConnection.h"

namespace coremotion {

class SystemMotionSource final : public MotionSource {
public:
    SystemMotionSource() = default;
    ~SystemMotionSource() override;

    std::optional<CMAcceleration> currentGravity() override;
    void begin() override;
    void end() override;

private:
    void connectLocked();
    void disconnectLocked();

    std::mutex m_mutex;
    int m_listeners = 0;
    std::shared_ptr<desktop::BusConnection> m_connection; // set while the accelerometer is claimed
};

} // namespace coremotion
