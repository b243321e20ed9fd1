#pragma once
// The desktop's notification centre: org.freedesktop.Notifications on the session bus. A
// notification is sent with the actions of its category (and "default" for a tap); the server's
// ActionInvoked signal becomes a response with that action ("default": the default action), and
// NotificationClosed for a dismissal by the user (reason 2) becomes the dismiss action; a
// notification that expired or was closed by the program gets no response. Responses reach the
// delegate on the main queue.
//
// The centre talks on the process's session bus connection (platform/desktop/BusConnection.h):
// its calls, the server's signals and what it keeps of the notifications shown belong to the
// session bus's queue. Nothing waits for the server: `show` hands the notification to that queue
// and returns, and the server's answer (or the bus's time-out, 25 s, when the server hangs) reaches
// the show's completion on the main queue. `create` fails with a clear error, and nothing else
// happens, when there is no session bus; a server missing from the bus fails each notification.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <vector>

#include "platform/desktop/BusConnection.h"
#include "platform/services/UserNotificationCenter.h"

namespace services {

class DBusUserNotificationCenter : public UNUserNotificationCenter {
public:
    static std::expected<std::shared_ptr<DBusUserNotificationCenter>, foundation::NSError> create();

protected:
    void show(const UNNotification& notification, UNNotificationPresentationOptions options, ShowCompletion completion) override;

private:
    class ShowOutcome;
    explicit DBusUserNotificationCenter(std::shared_ptr<desktop::BusConnection> connection);
    std::weak_ptr<DBusUserNotificationCenter> weakSelf();
    // On the session bus's queue.
    void listen();
    void send(const UNNotification& notification, UNNotificationPresentationOptions options, const std::shared_ptr<ShowOutcome>& outcome);
    enum class NotificationSignal { actionInvoked, closed };
    void signalReceived(sd_bus_message& message, NotificationSignal signal);

    const std::shared_ptr<desktop::BusConnection> m_connection;
    // The session bus's queue only.
    std::vector<desktop::BusConnection::Match> m_matches;
    std::map<std::uint32_t, UNNotification> m_showing;
};

} // namespace services
