/*
 * Turns the sensor proxy's accelerometer orientation, read over the system D-Bus, into a gravity
 * vector. The first begin connects: it takes the shared system-bus connection, checks
 * HasAccelerometer, claims the accelerometer, and keeps the connection only if all three succeed.
 * The last end gives the claim back. Every bus call goes through ask, which runs the call on the
 * bus's queue and blocks the caller until the reply has been read. m_mutex is held across these
 * calls, so reads, begins and ends never overlap. Without a kept connection the device is reported
 * upright.
 */
#include "platform/coremotion/SystemMotionSource.h"

#include <systemd/sd-bus.h>

#include <functional>
#include <future>
#include <string>

#include "platform/coremotion/detail/SensorProxyOrientation.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace coremotion {

using desktop::BusConnection;

namespace {

constexpr const char* kService = "net.hadess.SensorProxy";
constexpr const char* kPath = "/net/hadess/SensorProxy";
constexpr const char* kInterface = "net.hadess.SensorProxy";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Gravity points straight down the device's -y axis, which means the top edge points up.
constexpr CMAcceleration kUpright{0, -1, 0};
constexpr auto kBus = BusConnection::Kind::system;
// A proxy that does not answer must not hold up the motion manager's queue for long.
constexpr std::uint64_t kCallTimeout = 2'000'000;

const foundation::OSLog& motionLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Motion");
    return *log;
}

// One call to the proxy, made on the system bus's queue and waited for here: `read` takes what it
// needs from the reply there, as a message never leaves its connection's queue. The reason when
// the call failed.
std::optional<std::string> ask(const std::shared_ptr<BusConnection>& connection, const char* interface, const char* member,
    const std::function<void(sd_bus_message&)>& append, const std::function<bool(sd_bus_message&)>& read = {})
{
    // The wait at the end of this function needs this same queue to run the call.
    if (BusConnection::queue(kBus)->isCurrent())
        foundation::fatalError("The motion source waits for the system bus: it cannot be called on that bus's queue");
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answered = answer->get_future();
    BusConnection::queue(kBus)->async([&, answer] {
        auto sent = connection->call(
            {kService, kPath, interface, member}, append,
            [&read, answer](sd_bus_message& reply) {
                auto failure = BusConnection::failureOf(reply);
                // The reader runs only on a successful reply, and a reader that returns false
                // counts as a failure.
                if (!failure && read && !read(reply))
                    failure = "the answer is not what the sensor proxy gives";
                answer->set_value(failure);
            },
            kCallTimeout);
        // If the call could not be sent, the send error's description becomes the answer.
        if (!sent)
            answer->set_value(sent.error().localizedDescription());
    });
    // Blocks until the reply handler or the send failure sets the answer.
    return answered.get();
}

std::optional<std::string> getProperty(const std::shared_ptr<BusConnection>& connection, const char* name,
    const std::function<bool(sd_bus_message&)>& read)
{
    return ask(
        connection, kProperties, "Get", [name](sd_bus_message& call) { sd_bus_message_append(&call, "ss", kInterface, name); }, read);
}

} // namespace

// If listeners remain when the source is destroyed, the claim is given back here.
SystemMotionSource::~SystemMotionSource()
{
    std::lock_guard lock(m_mutex);
    disconnectLocked();
}

void SystemMotionSource::begin()
{
    std::lock_guard lock(m_mutex);
    if (m_listeners++ == 0)
        connectLocked();
}

void SystemMotionSource::end()
{
    std::lock_guard lock(m_mutex);
    // Unmatched ends are ignored, so the count never goes below zero.
    if (m_listeners == 0)
        return;
    if (--m_listeners == 0)
        disconnectLocked();
}

std::optional<CMAcceleration> SystemMotionSource::currentGravity()
{
    std::lock_guard lock(m_mutex);
    // There is no connection before the first begin, after the last end, or when connecting
    // failed.
    if (!m_connection)
        return kUpright;
    std::string orientation;
    auto failure = getProperty(m_connection, "AccelerometerOrientation", [&](sd_bus_message& reply) {
        const char* text = nullptr;
        // The property arrives as a variant holding a string.
        if (sd_bus_message_read(&reply, "v", "s", &text) < 0 || !text)
            return false;
        orientation = text;
        return true;
    });
    // A failed read gives no sample rather than upright, so the manager's handler gets none for
    // this tick.
    if (failure)
        return std::nullopt;
    return detail::gravityForAccelerometerOrientation(orientation);
}

void SystemMotionSource::connectLocked()
{
    // BusConnection::shared runs on the bus's queue, and this thread waits for it.
    auto connection = BusConnection::queue(kBus)->sync([] { return BusConnection::shared(kBus); });
    if (!connection) {
        foundation::writeLog(motionLog(), foundation::OSLogType::info, "No system bus; the device is taken to stand upright");
        return;
    }
    // Each early return below keeps no connection. The listener count has still risen, so another
    // attempt to connect comes only after the count returns to zero and a begin follows.
    int hasAccelerometer = 0;
    auto failure = getProperty(*connection, "HasAccelerometer",
        [&](sd_bus_message& reply) { return sd_bus_message_read(&reply, "v", "b", &hasAccelerometer) >= 0; });
    if (failure || !hasAccelerometer) {
        foundation::writeLog(motionLog(), foundation::OSLogType::info,
            "No accelerometer from the sensor proxy; the device is taken to stand upright");
        return;
    }
    if (auto refused = ask(*connection, kInterface, "ClaimAccelerometer", {})) {
        foundation::writeLog(motionLog(), foundation::OSLogType::error, "Could not claim the accelerometer: " + *refused);
        return;
    }
    // The connection is stored only after the claim was granted, so disconnectLocked releases only
    // claims that were made.
    m_connection = std::move(*connection);
}

void SystemMotionSource::disconnectLocked()
{
    if (!m_connection)
        return;
    // The proxy also drops the claim when our connection closes, but the connection is shared and
    // lives on: the claim is given back by name.
    ask(m_connection, kInterface, "ReleaseAccelerometer", {});
    // The release's outcome is ignored, and the connection is dropped either way.
    m_connection.reset();
}

} // namespace coremotion
