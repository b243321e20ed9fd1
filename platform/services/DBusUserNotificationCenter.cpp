/*
 * Shows notifications through the freedesktop Notifications service on the session bus and turns
 * its signals back into responses. Bus work runs on the bus connection's queue, while completions
 * and responses are posted to the main queue. A show's reply records the server's identifier in
 * m_showing. An ActionInvoked signal, or a NotificationClosed signal from a user dismissal,
 * removes that entry and answers once.
 */
#include "platform/services/DBusUserNotificationCenter.h"

#include <systemd/sd-bus.h>
#include <utility>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace services {

using desktop::BusConnection;

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kApplicationName = "Bivista Pro";
// This is the NotificationClosed reason that the notification specification gives for a user
// dismissing the notification.
constexpr std::uint32_t kDismissedByUser = 2;
constexpr auto kBus = BusConnection::Kind::session;

const foundation::OSLog& log()
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Notifications");
    return *log;
}

foundation::NSError failure(std::string message)
{
    return foundation::NSError::withDescription("Notifications", 0, std::move(message));
}

} // namespace

// A show's outcome on its way back to the main queue: answered once, and, when the bus drops the
// call unanswered (the connection or the centre goes), answered so.
class DBusUserNotificationCenter::ShowOutcome {
public:
    explicit ShowOutcome(UNUserNotificationCenter::ShowCompletion completion) : m_completion(std::move(completion)) {}
    // A ShowOutcome dropped before any answer still answers its completion, with this error. That
    // happens, for example, when the centre was gone as show's task ran, or when the bus never
    // called back.
    ~ShowOutcome() { answer(std::unexpected(failure("The notification was dropped before the notification server answered"))); }

    void answer(std::expected<void, foundation::NSError> shown)
    {
        if (!m_completion)
            return;
        // std::exchange empties m_completion before posting, so the destructor's later call finds
        // nothing and the completion runs at most once.
        foundation::DispatchQueue::main()->async(
            [completion = std::exchange(m_completion, nullptr), shown = std::move(shown)]() mutable { completion(std::move(shown)); });
    }

private:
    UNUserNotificationCenter::ShowCompletion m_completion;
};

std::expected<std::shared_ptr<DBusUserNotificationCenter>, foundation::NSError> DBusUserNotificationCenter::create()
{
    // Opening only connects the socket; nothing here waits for an answer of the bus.
    auto connection = BusConnection::queue(kBus)->sync([] { return BusConnection::shared(kBus); });
    if (!connection)
        return std::unexpected(failure("Cannot send notifications: " + connection.error().localizedDescription()));
    auto center = std::shared_ptr<DBusUserNotificationCenter>(new DBusUserNotificationCenter(std::move(*connection)));
    // listen is posted rather than called in the constructor because weakSelf needs
    // shared_from_this, which works only once a shared_ptr owns the object. The weak pointer lets
    // a centre that was already released skip it.
    BusConnection::queue(kBus)->async([weak = center->weakSelf()] {
        if (auto self = weak.lock())
            self->listen();
    });
    return center;
}

DBusUserNotificationCenter::DBusUserNotificationCenter(std::shared_ptr<BusConnection> connection) : m_connection(std::move(connection))
{
}

std::weak_ptr<DBusUserNotificationCenter> DBusUserNotificationCenter::weakSelf()
{
    // Casts the pointer from shared_from_this to this class, so callbacks can reach its own
    // members.
    return std::static_pointer_cast<DBusUserNotificationCenter>(shared_from_this());
}

void DBusUserNotificationCenter::listen()
{
    // A failed match is logged, and the other signal is still matched. The matches kept in
    // m_matches last as long as the centre.
    for (auto [member, signal] : {std::pair{"ActionInvoked", NotificationSignal::actionInvoked}, std::pair{"NotificationClosed", NotificationSignal::closed}}) {
        auto match = m_connection->matchSignal(kService, kPath, kInterface, member, [weak = weakSelf(), signal](sd_bus_message& message) {
            if (auto self = weak.lock())
                self->signalReceived(message, signal);
        });
        if (!match) {
            foundation::writeLog(log(), foundation::OSLogType::error, "No responses to notifications: " + match.error().localizedDescription());
            continue;
        }
        m_matches.push_back(std::move(*match));
    }
}

void DBusUserNotificationCenter::show(const UNNotification& notification, UNNotificationPresentationOptions options, ShowCompletion completion)
{
    auto outcome = std::make_shared<ShowOutcome>(std::move(completion));
    BusConnection::queue(kBus)->async([weak = weakSelf(), notification, options, outcome] {
        if (auto self = weak.lock())
            self->send(notification, options, outcome);
    });
}

void DBusUserNotificationCenter::send(const UNNotification& notification, UNNotificationPresentationOptions options,
    const std::shared_ptr<ShowOutcome>& outcome)
{
    auto kind = category(notification.request.content.categoryIdentifier);
    // Appends Notify's arguments in the specification's order: application name, 0 as replaces-id
    // for a new notification, an empty icon, summary and body. Then come the actions as
    // identifier-label pairs, the hints, and -1 to ask for the server's default timeout.
    auto arguments = [&](sd_bus_message& message) {
        sd_bus_message_append(&message, "susss", kApplicationName, 0u, "", notification.request.content.title.c_str(),
            notification.request.content.body.c_str());
        sd_bus_message_open_container(&message, 'a', "s");
        // "default" is the action for clicking the notification's body; signalReceived maps it
        // back to UNNotificationDefaultActionIdentifier.
        sd_bus_message_append(&message, "ss", "default", "");
        if (kind) {
            for (const auto& action : kind->actions)
                sd_bus_message_append(&message, "ss", action.identifier.c_str(), action.title.c_str());
        }
        sd_bus_message_close_container(&message);
        // With the sound option the hints dictionary stays empty; without it, the suppress-sound
        // hint is set to true.
        if (options & UNNotificationPresentationOption::sound)
            sd_bus_message_append(&message, "a{sv}", 0);
        else
            sd_bus_message_append(&message, "a{sv}", 1, "suppress-sound", "b", 1);
        sd_bus_message_append(&message, "i", -1);
    };
    auto sent = m_connection->call({kService, kPath, kInterface, "Notify"}, arguments,
        [weak = weakSelf(), notification, outcome](sd_bus_message& reply) {
            std::uint32_t id = 0;
            // Each failure answers the outcome and returns before m_showing changes, so only
            // notifications the server numbered can be answered later.
            if (auto refused = BusConnection::failureOf(reply))
                return outcome->answer(std::unexpected(failure("The notification server refused a notification: " + *refused)));
            if (sd_bus_message_read(&reply, "u", &id) < 0)
                return outcome->answer(std::unexpected(failure("The notification server gave no identifier")));
            if (auto self = weak.lock())
                self->m_showing[id] = notification;
            outcome->answer({});
        });
    // A call that could not be sent is answered here with its error, since no reply will come.
    if (!sent)
        outcome->answer(std::unexpected(sent.error()));
}

void DBusUserNotificationCenter::signalReceived(sd_bus_message& message, NotificationSignal signal)
{
    BusConnection::queue(kBus)->assertCurrent();
    const bool invoked = signal == NotificationSignal::actionInvoked;
    std::uint32_t id = 0;
    std::string action;
    if (invoked) {
        const char* key = nullptr;
        if (sd_bus_message_read(&message, "us", &id, &key) < 0 || !key)
            return;
        action = std::string(key) == "default" ? UNNotificationDefaultActionIdentifier : key;
    } else {
        // Any close reason other than kDismissedByUser leaves action empty. The entry is still
        // removed below, but nothing is reported.
        std::uint32_t reason = 0;
        if (sd_bus_message_read(&message, "uu", &id, &reason) < 0)
            return;
        if (reason == kDismissedByUser)
            action = UNNotificationDismissActionIdentifier;
    }
    // Signals of other programs' notifications, and a close after an action, are not ours to answer.
    auto it = m_showing.find(id);
    if (it == m_showing.end())
        return;
    // The response copies the notification before erase invalidates the iterator.
    UNNotificationResponse response{it->second, action};
    m_showing.erase(it);
    if (action.empty())
        return;
    // respond runs on the main queue, and only while the centre is still alive.
    foundation::DispatchQueue::main()->async([weak = weak_from_this(), response] {
        if (auto self = weak.lock())
            self->respond(response);
    });
}

} // namespace services
