#include "Kykit2/services/KyNotification.h"

#include <mutex>

#include "platform/foundation/UUID.h"
#include "platform/foundation/NoDestructor.h"

namespace kykit {

namespace {

std::mutex& sharedMutex()
{
    static foundation::NoDestructor<std::mutex> mutex;
    return *mutex;
}

std::shared_ptr<KyNotification>& sharedInstance()
{
    static foundation::NoDestructor<std::shared_ptr<KyNotification>> instance;
    return *instance;
}

} // namespace

std::shared_ptr<KyNotification> KyNotification::shared()
{
    std::lock_guard lock(sharedMutex());
    if (!sharedInstance())
        sharedInstance() = std::make_shared<KyNotification>();
    return sharedInstance();
}

void KyNotification::setShared(std::shared_ptr<KyNotification> notification)
{
    std::lock_guard lock(sharedMutex());
    sharedInstance() = std::move(notification);
}

std::shared_ptr<services::UNUserNotificationCenter> KyNotification::center()
{
    return services::UNUserNotificationCenter::current();
}

std::future<KyNotification::Result> KyNotification::requestAuthorization(services::UNAuthorizationOptions options)
{
    auto promise = std::make_shared<std::promise<Result>>();
    auto answer = promise->get_future();
    center()->requestAuthorization(options, [promise](bool granted, const std::optional<foundation::NSError>& error) {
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
    return {foundation::newUUIDString(), std::move(content), trigger};
}

} // namespace kykit
