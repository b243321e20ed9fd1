#pragma once
// The desktop's notification centre: org.freedesktop.Notifications on the session bus (sd-bus).
// A notification is sent with the actions of its category (and "default" for a tap); the server's
// ActionInvoked signal becomes a response with that action ("default": the default action), and
// NotificationClosed for a dismissal by the user (reason 2) becomes the dismiss action; a
// notification that expired or was closed by the program gets no response. Responses reach the
// delegate on the main queue.
//
// The bus connection belongs to the centre's serial queue ("Notifications"), which makes every bus
// call and reads the signals; DispatchSource watches the bus's descriptor, and a timerfd set to
// the bus's own deadline (sd-bus's, on the real monotonic clock) wakes it for time-outs. Other
// threads hand the queue work. `create` fails with a clear error, and nothing else happens, when
// there is no session bus or no notification server on it.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchSource.h"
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
    DBusUserNotificationCenter(sd_bus* bus, int timerFd);
    // On the queue: lets the bus do what it can, then watches what it waits for.
    void process();
    void watch();
    enum class NotificationSignal { actionInvoked, closed };
    void signalReceived(sd_bus_message* message, NotificationSignal signal);
    static int onActionInvoked(sd_bus_message* message, void* userdata, void* error);
    static int onClosed(sd_bus_message* message, void* userdata, void* error);
    static int onShown(sd_bus_message* reply, void* userdata, void* error);

    sd_bus* m_bus;
    const int m_timerFd;
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
    // The queue only.
    std::shared_ptr<foundation::DispatchSource> m_reader, m_writer, m_timer;
    bool m_writing = false;
    std::map<std::uint32_t, UNNotification> m_showing;
};

} // namespace services
