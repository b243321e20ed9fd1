#include "platform/coremotion/SystemMotionSource.h"

#include <systemd/sd-bus.h>

#include <string>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/NoDestructor.h"

namespace coremotion {

namespace {

constexpr const char* kService = "net.hadess.SensorProxy";
constexpr const char* kPath = "/net/hadess/SensorProxy";
constexpr const char* kInterface = "net.hadess.SensorProxy";
constexpr CMAcceleration kUpright{0, -1, 0};

const foundation::OSLog& motionLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Motion");
    return *log;
}

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

// Frees the error and message of one call whatever happens.
struct CallResult {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ~CallResult()
    {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
};

} // namespace

struct SystemMotionSource::Bus {
    std::unique_ptr<sd_bus, BusDeleter> connection;
};

SystemMotionSource::SystemMotionSource() = default;

SystemMotionSource::~SystemMotionSource()
{
    std::lock_guard lock(m_mutex);
    disconnectLocked();
}

std::optional<CMAcceleration> SystemMotionSource::gravityForAccelerometerOrientation(std::string_view orientation)
{
    if (orientation == "normal")
        return kUpright;
    if (orientation == "bottom-up")
        return CMAcceleration{0, 1, 0};
    if (orientation == "right-up")
        return CMAcceleration{-1, 0, 0};
    if (orientation == "left-up")
        return CMAcceleration{1, 0, 0};
    return std::nullopt;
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
    if (m_listeners == 0)
        return;
    if (--m_listeners == 0)
        disconnectLocked();
}

bool SystemMotionSource::usesSensorProxy() const
{
    std::lock_guard lock(m_mutex);
    return m_bus != nullptr;
}

std::optional<CMAcceleration> SystemMotionSource::currentGravity()
{
    std::lock_guard lock(m_mutex);
    if (!m_bus)
        return kUpright;
    CallResult call;
    char* text = nullptr;
    int r = sd_bus_get_property_string(m_bus->connection.get(), kService, kPath, kInterface,
        "AccelerometerOrientation", &call.error, &text);
    if (r < 0)
        return std::nullopt;
    std::string orientation(text);
    free(text);
    return gravityForAccelerometerOrientation(orientation);
}

void SystemMotionSource::connectLocked()
{
    sd_bus* raw = nullptr;
    int r = sd_bus_open_system(&raw);
    if (r < 0) {
        foundation::writeLog(motionLog(), foundation::OSLogType::info,
            "No system bus; the device is taken to stand upright");
        return;
    }
    std::unique_ptr<sd_bus, BusDeleter> connection(raw);
    // A proxy that does not answer must not hold up the caller (the interface starts updates).
    sd_bus_set_method_call_timeout(connection.get(), 2'000'000);

    CallResult has;
    int hasAccelerometer = 0;
    r = sd_bus_get_property_trivial(connection.get(), kService, kPath, kInterface, "HasAccelerometer",
        &has.error, 'b', &hasAccelerometer);
    if (r < 0 || !hasAccelerometer) {
        foundation::writeLog(motionLog(), foundation::OSLogType::info,
            "No accelerometer from the sensor proxy; the device is taken to stand upright");
        return;
    }
    CallResult claim;
    r = sd_bus_call_method(connection.get(), kService, kPath, kInterface, "ClaimAccelerometer", &claim.error,
        &claim.reply, "");
    if (r < 0) {
        foundation::writeLog(motionLog(), foundation::OSLogType::error,
            std::string("Could not claim the accelerometer: ") + (claim.error.message ? claim.error.message : ""));
        return;
    }
    m_bus = std::make_unique<Bus>(Bus{std::move(connection)});
}

void SystemMotionSource::disconnectLocked()
{
    if (!m_bus)
        return;
    // The proxy also drops the claim when our connection closes; releasing says so at once.
    CallResult release;
    sd_bus_call_method(m_bus->connection.get(), kService, kPath, kInterface, "ReleaseAccelerometer",
        &release.error, &release.reply, "");
    m_bus.reset();
}

} // namespace coremotion
