#include "platform/services/DBusUserNotificationCenter.h"

#include <cerrno>
#include <cstring>
#include <future>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/foundation/DispatchQueue.h"

namespace services {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kApplicationName = "Bivista Pro";
constexpr std::uint32_t kDismissedByUser = 2;

foundation::NSError busError(const std::string& what, int rc)
{
    return foundation::NSError::withDescription("Notifications", rc, what + " (" + std::string(strerror(-rc)) + ")");
}

} // namespace

std::expected<std::shared_ptr<DBusUserNotificationCenter>, foundation::NSError> DBusUserNotificationCenter::create()
{
    sd_bus* bus = nullptr;
    if (int rc = sd_bus_open_user(&bus); rc < 0)
        return std::unexpected(busError("No session bus to send notifications on", rc));
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int rc = sd_bus_call_method(bus, kService, kPath, kInterface, "GetServerInformation", &error, &reply, "");
    if (rc < 0) {
        std::string message = std::string("No notification server on the session bus: ") + (error.message ? error.message : strerror(-rc));
        sd_bus_error_free(&error);
        sd_bus_unref(bus);
        return std::unexpected(foundation::NSError::withDescription("Notifications", rc, message));
    }
    sd_bus_message_unref(reply);
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        sd_bus_unref(bus);
        return std::unexpected(busError("Could not make a wake-up descriptor", -errno));
    }
    auto center = std::shared_ptr<DBusUserNotificationCenter>(new DBusUserNotificationCenter(bus, wake));
    for (auto [member, handler] : {std::pair{"ActionInvoked", &onActionInvoked}, std::pair{"NotificationClosed", &onClosed}}) {
        rc = sd_bus_match_signal(bus, nullptr, kService, kPath, kInterface, member,
            reinterpret_cast<sd_bus_message_handler_t>(handler), center.get());
        if (rc < 0)
            return std::unexpected(busError(std::string("Could not listen for ") + member, rc));
    }
    center->m_thread = std::thread([raw = center.get()] { raw->run(); });
    return center;
}

DBusUserNotificationCenter::DBusUserNotificationCenter(sd_bus* bus, int wakeFd) : m_bus(bus), m_wakeFd(wakeFd) {}

DBusUserNotificationCenter::~DBusUserNotificationCenter()
{
    m_stop = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    sd_bus_flush_close_unref(m_bus);
    ::close(m_wakeFd);
}

void DBusUserNotificationCenter::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_workMutex);
        m_work.push_back(std::move(work));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
}

void DBusUserNotificationCenter::run()
{
    while (!m_stop) {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(m_workMutex);
            work.swap(m_work);
        }
        for (auto& item : work)
            item();
        while (sd_bus_process(m_bus, nullptr) > 0) {
        }
        pollfd fds[2] = {{sd_bus_get_fd(m_bus), static_cast<short>(sd_bus_get_events(m_bus)), 0}, {m_wakeFd, POLLIN, 0}};
        std::uint64_t timeout = 0;
        int wait = -1;
        if (sd_bus_get_timeout(m_bus, &timeout) > 0 && timeout != UINT64_MAX)
            wait = 1000; // the bus has a deadline; come back soon enough to honour it
        if (::poll(fds, 2, wait) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto read = ::read(m_wakeFd, &count, sizeof count);
        }
    }
}

std::expected<void, foundation::NSError> DBusUserNotificationCenter::show(const UNNotification& notification, UNNotificationPresentationOptions options)
{
    auto kind = category(notification.request.content.categoryIdentifier);
    auto promise = std::make_shared<std::promise<std::expected<void, foundation::NSError>>>();
    auto answer = promise->get_future();
    post([this, notification, options, kind, promise] {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        auto fail = [&](const std::string& what, int rc) {
            promise->set_value(std::unexpected(busError(what, rc)));
            sd_bus_message_unref(call);
            sd_bus_error_free(&error);
        };
        int rc = sd_bus_message_new_method_call(m_bus, &call, kService, kPath, kInterface, "Notify");
        if (rc >= 0)
            rc = sd_bus_message_append(call, "susss", kApplicationName, 0u, "", notification.request.content.title.c_str(),
                notification.request.content.body.c_str());
        if (rc >= 0)
            rc = sd_bus_message_open_container(call, 'a', "s");
        if (rc >= 0)
            rc = sd_bus_message_append(call, "ss", "default", "");
        if (kind) {
            for (const auto& action : kind->actions) {
                if (rc >= 0)
                    rc = sd_bus_message_append(call, "ss", action.identifier.c_str(), action.title.c_str());
            }
        }
        if (rc >= 0)
            rc = sd_bus_message_close_container(call);
        if (rc >= 0) {
            bool silent = !(options & UNNotificationPresentationOption::sound);
            rc = silent ? sd_bus_message_append(call, "a{sv}", 1, "suppress-sound", "b", 1) : sd_bus_message_append(call, "a{sv}", 0);
        }
        if (rc >= 0)
            rc = sd_bus_message_append(call, "i", -1);
        if (rc < 0)
            return fail("Could not build a notification", rc);
        rc = sd_bus_call(m_bus, call, 0, &error, &reply);
        if (rc < 0)
            return fail(std::string("The notification server refused a notification: ") + (error.message ? error.message : ""), rc);
        std::uint32_t id = 0;
        rc = sd_bus_message_read(reply, "u", &id);
        sd_bus_message_unref(reply);
        if (rc < 0)
            return fail("The notification server gave no identifier", rc);
        m_showing[id] = notification;
        sd_bus_message_unref(call);
        promise->set_value({});
    });
    return answer.get();
}

int DBusUserNotificationCenter::onActionInvoked(sd_bus_message* message, void* userdata, void*)
{
    static_cast<DBusUserNotificationCenter*>(userdata)->signalReceived(message, NotificationSignal::actionInvoked);
    return 0;
}

int DBusUserNotificationCenter::onClosed(sd_bus_message* message, void* userdata, void*)
{
    static_cast<DBusUserNotificationCenter*>(userdata)->signalReceived(message, NotificationSignal::closed);
    return 0;
}

void DBusUserNotificationCenter::signalReceived(sd_bus_message* message, NotificationSignal signal)
{
    const bool invoked = signal == NotificationSignal::actionInvoked;
    std::uint32_t id = 0;
    std::string action;
    if (invoked) {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "us", &id, &key) < 0 || !key)
            return;
        action = std::string(key) == "default" ? UNNotificationDefaultActionIdentifier : key;
    } else {
        std::uint32_t reason = 0;
        if (sd_bus_message_read(message, "uu", &id, &reason) < 0)
            return;
        if (reason == kDismissedByUser)
            action = UNNotificationDismissActionIdentifier;
    }
    // Signals of other programs' notifications, and a close after an action, are not ours to answer.
    auto it = m_showing.find(id);
    if (it == m_showing.end())
        return;
    UNNotificationResponse response{it->second, action};
    m_showing.erase(it);
    if (action.empty())
        return;
    foundation::DispatchQueue::main()->async([weak = weak_from_this(), response] {
        if (auto self = weak.lock())
            self->respond(response);
    });
}

} // namespace services
