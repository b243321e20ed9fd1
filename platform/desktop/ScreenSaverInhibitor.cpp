#include "platform/desktop/ScreenSaverInhibitor.h"

#include <cstring>
#include <systemd/sd-bus.h>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/NoDestructor.h"

namespace desktop {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

const foundation::OSLog& log()
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "IdleTimer");
    return *log;
}

std::string reasonOf(const sd_bus_error& error, int rc)
{
    return error.message ? error.message : strerror(-rc);
}

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(std::string applicationName, std::string reason)
    : m_applicationName(std::move(applicationName)), m_reason(std::move(reason)),
      m_queue(foundation::DispatchQueue::create("Screen saver inhibitor", foundation::QualityOfService::utility))
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    m_queue->sync([this] { release(); });
}

void ScreenSaverInhibitor::setInhibited(bool inhibited)
{
    m_queue->async([this, inhibited] { inhibited ? inhibit() : release(); });
}

void ScreenSaverInhibitor::flush()
{
    m_queue->sync([] {});
}

void ScreenSaverInhibitor::inhibit()
{
    m_queue->assertCurrent();
    if (m_cookie)
        return;
    if (int rc = sd_bus_open_user(&m_bus); rc < 0) {
        m_bus = nullptr;
        foundation::writeLog(log(), foundation::OSLogType::error,
            std::string("The screen may dim and lock: no session bus (") + strerror(-rc) + ")");
        return;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::uint32_t cookie = 0;
    int rc = sd_bus_call_method(m_bus, kService, kPath, kInterface, "Inhibit", &error, &reply, "ss", m_applicationName.c_str(),
        m_reason.c_str());
    if (rc >= 0)
        rc = sd_bus_message_read(reply, "u", &cookie);
    if (rc < 0) {
        foundation::writeLog(log(), foundation::OSLogType::error,
            "The screen may dim and lock: the screen saver did not take the inhibition (" + reasonOf(error, rc) + ")");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        m_bus = sd_bus_flush_close_unref(m_bus);
        return;
    }
    sd_bus_message_unref(reply);
    m_cookie = cookie;
}

void ScreenSaverInhibitor::release()
{
    m_queue->assertCurrent();
    if (!m_cookie)
        return;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (int rc = sd_bus_call_method(m_bus, kService, kPath, kInterface, "UnInhibit", &error, nullptr, "u", *m_cookie); rc < 0)
        foundation::writeLog(log(), foundation::OSLogType::error,
            "The screen saver did not take back the inhibition (" + reasonOf(error, rc) + "); closing the connection ends it");
    sd_bus_error_free(&error);
    m_cookie.reset();
    m_bus = sd_bus_flush_close_unref(m_bus);
}

} // namespace desktop
