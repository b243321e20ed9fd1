#pragma once
// Asking for the authorisation to notify, in a callback form and a waitable form, over the centre
// in force. The answer (granted or not) or the centre's error is passed on unchanged, on the
// thread the centre answers on; nothing is switched to the main queue. Also the helpers that build
// notification actions, categories and requests from identifier values (StringIdentifiable).

#include <functional>
#include <future>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kykit2/services/Identifiable.h"
#include "platform/foundation/NSError.h"
#include "platform/services/UserNotificationCenter.h"

namespace kykit {

class KyNotification {
public:
    using Result = std::expected<bool, foundation::NSError>;
    // Badge, sound, alert and provisional.
    static constexpr services::UNAuthorizationOptions kDefaultOptions = 71;

    // Made on first use; replaceable.
    static std::shared_ptr<KyNotification> shared();
    static void setShared(std::shared_ptr<KyNotification> notification);

    virtual ~KyNotification() = default;

    virtual std::future<Result> requestAuthorization(services::UNAuthorizationOptions options);
    virtual void requestAuthorization(services::UNAuthorizationOptions options, std::function<void(Result)> completion);
    std::future<Result> requestAuthorization() { return requestAuthorization(kDefaultOptions); }
    void requestAuthorization(std::function<void(Result)> completion) { requestAuthorization(kDefaultOptions, std::move(completion)); }
    virtual std::shared_ptr<services::UNUserNotificationCenter> center();
};

template <StringIdentifiable I>
services::UNNotificationAction makeNotificationAction(const I& identifier, std::string title, services::UNNotificationActionOptions options = 0)
{
    return {std::string(identifier.identifier()), std::move(title), options};
}

template <StringIdentifiable I>
services::UNNotificationCategory makeNotificationCategory(const I& identifier, std::vector<services::UNNotificationAction> actions,
    std::vector<std::string> intentIdentifiers = {}, services::UNNotificationCategoryOptions options = 0)
{
    return {std::string(identifier.identifier()), std::move(actions), std::move(intentIdentifiers), options};
}

// A request with a newly made universally unique identifier in its text form.
services::UNNotificationRequest makeNotificationRequest(services::UNNotificationContent content,
    std::optional<services::UNTimeIntervalNotificationTrigger> trigger = std::nullopt);

} // namespace kykit
