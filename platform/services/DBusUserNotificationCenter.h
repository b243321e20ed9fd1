#pragma once
// The desktop's notification centre: org.freedesktop.Notifications on the session bus (sd-bus).
// A notification is sent with the actions of its category (and "default" for a tap); the server's
// ActionInvoked signal becomes a response with that action ("default": the default action), and
// NotificationClosed for a dismissal by the user (reason 2) becomes the dismiss action; a
// notification that expired or was closed by the program gets no response. Responses reach the
// delegate on the main queue.
//
// The bus connection belongs to one thread of the centre's own, which runs every bus call and
// reads the signals; other threads hand it work. `create` fails with a clear error, and nothing
// else happens, when there is no session bus or no notification server on it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/services/UserNotificationCenter.h"

struct sd_bus;
struct sd_bus_message;

namespace services {

class DBusUserNotificationCenter : public UNUserNotificationCenter {
public:
    static std::expected<std::shared_ptr<DBusUserNotificationCenter>, foundation::NSError> create();
    ~DBusUserNotificationCenter() override;

protected:
    std::expected<void, foundation::NSError> show(const UNNotification& notification, UNNotificationPresentationOptions options) override;

private:
    explicit DBusUserNotificationCenter(sd_bus* bus, int wakeFd);
    void run();
    // On the bus thread.
    enum class NotificationSignal { actionInvoked, closed };
    void signalReceived(sd_bus_message* message, NotificationSignal signal);
    static int onActionInvoked(sd_bus_message* message, void* userdata, void* error);
    static int onClosed(sd_bus_message* message, void* userdata, void* error);
    void post(std::function<void()> work);

    sd_bus* m_bus;
    int m_wakeFd;
    std::atomic<bool> m_stop{false};
    std::mutex m_workMutex;
    std::deque<std::function<void()>> m_work;
    std::map<std::uint32_t, UNNotification> m_showing; // bus thread only
    std::thread m_thread;
};

} // namespace services
