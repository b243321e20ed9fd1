/*
 * Holds a replaceable shared instance and turns the centre's authorisation callback into either a
 * future or a completion that carries the granted flag or the error.
 */
#include "Kykit2/services/KyNotification.h"

#include "platform/foundation/UUID.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/ReplaceableSlot.h"

namespace kykit {

namespace {

foundation::ReplaceableSlot<KyNotification>& sharedInstance()
{
    static foundation::NoDestructor<foundation::ReplaceableSlot<KyNotification>> slot;
    return *slot;
}

} // namespace

std::shared_ptr<KyNotification> KyNotification::shared()
{
    // The factory makes a default instance when the slot holds none, on first use.
    return sharedInstance().current([] { return std::make_shared<KyNotification>(); });
}

void KyNotification::setShared(std::shared_ptr<KyNotification> notification)
{
    sharedInstance().replace(std::move(notification));
}

std::shared_ptr<services::UNUserNotificationCenter> KyNotification::center()
{
    return services::UNUserNotificationCenter::current();
}

std::future<KyNotification::Result> KyNotification::requestAuthorization(services::UNAuthorizationOptions options)
{
    // The promise is shared so the centre's callback, which may run after this call returns, still
    // owns it.
    auto promise = std::make_shared<std::promise<Result>>();
    auto answer = promise->get_future();
    center()->requestAuthorization(options, [promise](bool granted, const std::optional<foundation::NSError>& error) {
        // An error wins over the granted flag, which is then dropped.
        if (error)
            promise->set_value(std::unexpected(*error));
        else
            promise->set_value(granted);
    });
    return answer;
}

void KyNotification::requestAuthorization(services::UNAuthorizationOptions options, std::function<void(Result)> completion)
{
    center()->requestAuthorization(options, [completion = std::move(completion)](bool granted, const std::optional<foundation::NSError>& error) {
        // A null completion still sends the request to the centre; only the answer is discarded.
        if (!completion)
            return;
        if (error)
            completion(std::unexpected(*error));
        else
            completion(granted);
    });
}

services::UNNotificationRequest makeNotificationRequest(services::UNNotificationContent content,
    std::optional<services::UNTimeIntervalNotificationTrigger> trigger)
{
    // Each call makes a fresh identifier, so identical content still gives distinct requests.
    return {foundation::newUUIDString(), std::move(content), trigger};
}

} // namespace kykit
