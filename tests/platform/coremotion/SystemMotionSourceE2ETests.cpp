// The Linux motion source against a real D-Bus daemon of the test's own (never the machine's
// system bus), on which the test serves a stand-in for iio-sensor-proxy.

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/coremotion/SystemMotionSource.h"
#include "support/PrivateBus.h"

using namespace coremotion;

namespace {

// The stand-in sensor proxy: two properties and the claim pair, served on its own thread.
class FakeSensorProxy {
public:
    // Connects as a client to the given address, exports the properties and methods at the object
    // path and takes the well-known name. The serving thread starts only if all three succeed, and
    // ok() reports the outcome.
    explicit FakeSensorProxy(const std::string& address)
    {
        sd_bus_new(&m_bus);
        sd_bus_set_address(m_bus, address.c_str());
        sd_bus_set_bus_client(m_bus, 1);
        // The && chain stops at the first failure, so after a failed start nothing is registered.
        m_ok = sd_bus_start(m_bus) >= 0
            && sd_bus_add_object_vtable(m_bus, nullptr, "/net/hadess/SensorProxy", "net.hadess.SensorProxy", vtable(), this) >= 0
            && sd_bus_request_name(m_bus, "net.hadess.SensorProxy", 0) >= 0;
        if (m_ok)
            m_thread = std::thread([this] { serve(); });
    }
    // m_stop is set before the join, and the serve loop blocks at most 50 ms per pass, so the join
    // returns soon. The bus is flushed and released only once the thread no longer uses it.
    ~FakeSensorProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        sd_bus_flush_close_unref(m_bus);
    }

    bool ok() const { return m_ok; }
    void setOrientation(std::string value)
    {
        std::lock_guard lock(m_mutex);
        m_orientation = std::move(value);
    }
    int claims() const { return m_claims.load(); }
    int releases() const { return m_releases.load(); }

private:
    // Handles one message per pass. When nothing is pending it waits up to 50'000 microseconds (50
    // ms), so the stop flag is seen again soon. A processing error ends the thread.
    void serve()
    {
        while (!m_stop) {
            int r = sd_bus_process(m_bus, nullptr);
            if (r < 0)
                return;
            if (r == 0)
                sd_bus_wait(m_bus, 50'000);
        }
    }

    static const sd_bus_vtable* vtable()
    {
        // Static, so its address outlives every registration. The two properties are read-only
        // getters, and the two methods take and return nothing and are open to unprivileged
        // callers.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("HasAccelerometer", "b", &FakeSensorProxy::hasAccelerometer, 0, 0),
            SD_BUS_PROPERTY("AccelerometerOrientation", "s", &FakeSensorProxy::orientation, 0, 0),
            SD_BUS_METHOD("ClaimAccelerometer", "", "", &FakeSensorProxy::claim, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("ReleaseAccelerometer", "", "", &FakeSensorProxy::release, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        return table;
    }
    static int hasAccelerometer(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
    {
        return sd_bus_message_append(reply, "b", 1);
    }
    // Runs on the serving thread while setOrientation runs on the test's thread, hence the lock
    // around reading the string.
    static int orientation(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*)
    {
        auto* proxy = static_cast<FakeSensorProxy*>(self);
        std::lock_guard lock(proxy->m_mutex);
        return sd_bus_message_append(reply, "s", proxy->m_orientation.c_str());
    }
    static int claim(sd_bus_message* message, void* self, sd_bus_error*)
    {
        // The counters are atomic because they are bumped on the serving thread and read by the
        // test.
        ++static_cast<FakeSensorProxy*>(self)->m_claims;
        return sd_bus_reply_method_return(message, "");
    }
    static int release(sd_bus_message* message, void* self, sd_bus_error*)
    {
        ++static_cast<FakeSensorProxy*>(self)->m_releases;
        return sd_bus_reply_method_return(message, "");
    }

    sd_bus* m_bus = nullptr;
    bool m_ok = false;
    // Read by the serving loop on every pass and set by the destructor.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    // Starts as normal, which the source maps to upright gravity.
    std::string m_orientation = "normal";
    std::atomic<int> m_claims{0};
    std::atomic<int> m_releases{0};
};

} // namespace

TEST(SystemMotionSourceE2ETests, ClaimsTheSensorProxyAndFollowsItsReadings)
{
    testing_support::PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    FakeSensorProxy proxy(bus.address());
    ASSERT_TRUE(proxy.ok());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);

    SystemMotionSource source;
    source.begin();
    source.begin(); // a second listener shares the claim
    // Two begins produce exactly one claim call.
    ASSERT_EQ(proxy.claims(), 1);
    EXPECT_EQ(source.currentGravity(), (CMAcceleration{0, -1, 0}));
    proxy.setOrientation("left-up");
    // Each read reflects the orientation set just before it, so currentGravity follows the
    // property on every read.
    EXPECT_EQ(source.currentGravity(), (CMAcceleration{1, 0, 0}));
    proxy.setOrientation("undefined");
    EXPECT_EQ(source.currentGravity(), std::nullopt);

    // Releasing follows begin/end pairs. The first end leaves one listener and sends nothing, and
    // the second sends the single release.
    source.end();
    EXPECT_EQ(proxy.releases(), 0);
    source.end();
    EXPECT_EQ(proxy.releases(), 1);
    // Without a claim the machine counts as upright again.
    EXPECT_EQ(source.currentGravity(), (CMAcceleration{0, -1, 0}));
}

TEST(SystemMotionSourceE2ETests, ABusWithoutTheSensorProxyMeansUpright)
{
    testing_support::PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    // No one on this bus owns the sensor proxy's name, so the source falls back to upright.
    SystemMotionSource source;
    source.begin();
    EXPECT_EQ(source.currentGravity(), (CMAcceleration{0, -1, 0}));
    source.end();
}
