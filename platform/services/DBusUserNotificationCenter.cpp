#include "platform/services/DBusUserNotificationCenter.h"

#include <cerrno>
#include <cstring>
#include <future>
#include <poll.h>
#include <sys/timerfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <utility>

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

namespace {

// A notification on its way to the server: answered once, with the server's identifier taken
// or the reason it failed; a bus that closes first answers so.
struct PendingShow {
    DBusUserNotificationCenter* center;
    UNNotification notification;
    std::shared_ptr<std::promise<std::expected<void, foundation::NSError>>> promise;
    bool answered = false;

    void answer(std::expected<void, foundation::NSError> result)
    {
        if (std::exchange(answered, true))
            return;
        promise->set_value(std::move(result));
    }
    ~PendingShow() { answer(std::unexpected(foundation::NSError::withDescription("Notifications", 0, "The session bus closed"))); }
};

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
    const int timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFd < 0) {
        sd_bus_unref(bus);
        return std::unexpected(busError("Could not make a timer for the bus", -errno));
    }
    auto center = std::shared_ptr<DBusUserNotificationCenter>(new DBusUserNotificationCenter(bus, timerFd));
    for (auto [member, handler] : {std::pair{"ActionInvoked", &onActionInvoked}, std::pair{"NotificationClosed", &onClosed}}) {
        rc = sd_bus_match_signal(bus, nullptr, kService, kPath, kInterface, member,
            reinterpret_cast<sd_bus_message_handler_t>(handler), center.get());
        if (rc < 0)
            return std::unexpected(busError(std::string("Could not listen for ") + member, rc));
    }
    std::weak_ptr<DBusUserNotificationCenter> weak = center;
    auto onReady = [weak] {
        if (auto self = weak.lock())
            self->process();
    };
    center->m_reader = foundation::DispatchSource::makeReadSource(sd_bus_get_fd(bus), center->m_queue, onReady);
    center->m_writer = foundation::DispatchSource::makeWriteSource(sd_bus_get_fd(bus), center->m_queue, onReady);
    center->m_timer = foundation::DispatchSource::makeReadSource(timerFd, center->m_queue, [weak] {
        if (auto self = weak.lock()) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] auto read = ::read(self->m_timerFd, &expirations, sizeof expirations);
            self->process();
        }
    });
    if (!center->m_reader || !center->m_writer || !center->m_timer)
        return std::unexpected(busError("Could not watch the session bus", -errno));
    center->m_writer->suspend();
    center->m_queue->async(onReady);
    return center;
}

DBusUserNotificationCenter::DBusUserNotificationCenter(sd_bus* bus, int timerFd)
    : m_bus(bus), m_timerFd(timerFd), m_queue(foundation::DispatchQueue::create("Notifications"))
{
}

DBusUserNotificationCenter::~DBusUserNotificationCenter()
{
    // Every block of the queue that touches the bus holds the centre, so none runs now.
    for (auto* source : {&m_reader, &m_writer, &m_timer})
        if (*source)
            (*source)->cancel();
    sd_bus_flush_close_unref(m_bus);
    ::close(m_timerFd);
}

void DBusUserNotificationCenter::process()
{
    m_queue->assertCurrent();
    while (sd_bus_process(m_bus, nullptr) > 0) {
    }
    watch();
}

void DBusUserNotificationCenter::watch()
{
    const int events = sd_bus_get_events(m_bus);
    const bool writing = events > 0 && (events & POLLOUT);
    if (writing != m_writing) {
        m_writing = writing;
        writing ? m_writer->resume() : m_writer->suspend();
    }
    // The bus's own deadline (a method call's time-out), on the monotonic clock it reads.
    std::uint64_t deadline = UINT64_MAX;
    itimerspec spec{};
    if (sd_bus_get_timeout(m_bus, &deadline) >= 0 && deadline != UINT64_MAX) {
        // Zero would disarm the timer; "now" is its first nanosecond.
        spec.it_value.tv_sec = static_cast<time_t>(deadline / 1'000'000);
        spec.it_value.tv_nsec = static_cast<long>(deadline % 1'000'000) * 1000 + (deadline == 0 ? 1 : 0);
    }
    timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

std::expected<void, foundation::NSError> DBusUserNotificationCenter::show(const UNNotification& notification, UNNotificationPresentationOptions options)
{
    auto kind = category(notification.request.content.categoryIdentifier);
    auto promise = std::make_shared<std::promise<std::expected<void, foundation::NSError>>>();
    auto answer = promise->get_future();
    std::weak_ptr<DBusUserNotificationCenter> weak = std::static_pointer_cast<DBusUserNotificationCenter>(shared_from_this());
    m_queue->async([weak, notification, options, kind, promise] {
        std::unique_ptr<PendingShow> pending(new PendingShow{nullptr, notification, promise});
        auto self = weak.lock();
        if (!self)
            return;
        pending->center = self.get();
        sd_bus* bus = self->m_bus;
        sd_bus_message* call = nullptr;
        auto fail = [&](const std::string& what, int rc) {
            pending->answer(std::unexpected(busError(what, rc)));
            sd_bus_message_unref(call);
        };
        int rc = sd_bus_message_new_method_call(bus, &call, kService, kPath, kInterface, "Notify");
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
        // The reply comes through process(); the slot belongs to the bus and frees the pending
        // notification with itself.
        sd_bus_slot* slot = nullptr;
        rc = sd_bus_call_async(bus, &slot, call, reinterpret_cast<sd_bus_message_handler_t>(&onShown), pending.get(), 0);
        if (rc < 0)
            return fail("Could not send a notification", rc);
        sd_bus_slot_set_destroy_callback(slot, [](void* userdata) { delete static_cast<PendingShow*>(userdata); });
        sd_bus_slot_set_floating(slot, 1);
        pending.release();
        sd_bus_message_unref(call);
        self->process();
    });
    return answer.get();
}

int DBusUserNotificationCenter::onShown(sd_bus_message* reply, void* userdata, void*)
{
    auto* pending = static_cast<PendingShow*>(userdata);
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
        pending->answer(std::unexpected(busError(std::string("The notification server refused a notification: ")
            + (error->message ? error->message : ""), -sd_bus_message_get_errno(reply))));
        return 0;
    }
    std::uint32_t id = 0;
    if (int rc = sd_bus_message_read(reply, "u", &id); rc < 0) {
        pending->answer(std::unexpected(busError("The notification server gave no identifier", rc)));
        return 0;
    }
    pending->center->m_showing[id] = pending->notification;
    pending->answer({});
    return 0;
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
