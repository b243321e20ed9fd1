#include "platform/desktop/LauncherEntry.h"

#include <cstring>
#include <functional>
#include <systemd/sd-bus.h>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/NoDestructor.h"

namespace desktop {

namespace {

const foundation::OSLog& log()
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Badge");
    return *log;
}

} // namespace

LauncherEntry::LauncherEntry(std::string desktopFileId)
    : m_uri("application://" + std::move(desktopFileId)),
      m_queue(foundation::DispatchQueue::create("Launcher entry", foundation::QualityOfService::utility))
{
}

LauncherEntry::~LauncherEntry()
{
    flush();
}

void LauncherEntry::setCount(std::int64_t count)
{
    m_queue->async([this, count] { send(count); });
}

void LauncherEntry::flush()
{
    m_queue->sync([] {});
}

void LauncherEntry::send(std::int64_t count)
{
    m_queue->assertCurrent();
    sd_bus* bus = nullptr;
    if (int rc = sd_bus_open_user(&bus); rc < 0) {
        if (!m_toldNoBus)
            foundation::writeLog(log(), foundation::OSLogType::info,
                std::string("The launcher shows no count: no session bus (") + strerror(-rc) + ")");
        m_toldNoBus = true;
        return;
    }
    // Listeners take the signal from any object; one path per program keeps them apart.
    const std::string path = "/com/canonical/unity/launcherentry/" + std::to_string(std::hash<std::string>{}(m_uri) & 0xffffffffu);
    sd_bus_message* signal = nullptr;
    int rc = sd_bus_message_new_signal(bus, &signal, path.c_str(), kInterface, "Update");
    if (rc >= 0)
        rc = sd_bus_message_append(signal, "s", m_uri.c_str());
    if (rc >= 0)
        rc = sd_bus_message_append(signal, "a{sv}", 2, "count", "x", count, "count-visible", "b", count > 0 ? 1 : 0);
    if (rc >= 0)
        rc = sd_bus_send(bus, signal, nullptr);
    if (rc < 0)
        foundation::writeLog(log(), foundation::OSLogType::error, std::string("Could not tell the launcher the count (") + strerror(-rc) + ")");
    sd_bus_message_unref(signal);
    sd_bus_flush_close_unref(bus);
}

} // namespace desktop
