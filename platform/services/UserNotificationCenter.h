#pragma once
// The notification centre: notification categories with their actions, the authorisation to
// notify, showing notifications, and handing the user's responses to the application's delegate.
//
// Presentation: a notification that arrives (a local request added, or a remote payload handed
// in) is shown only as the delegate's will-present answer says: a banner, alert or list option
// shows it, sound alone or badge alone shows nothing. Responses: a tap is the default action, an
// action button its identifier, and a dismissal by the user the dismiss action, which reaches the
// delegate only when the notification's category asked for it (customDismissAction).
//
// Authorisation comes from the platform settings ("notificationsAuthorized", default true;
// "notificationsAuthorizationError", a text that makes the request fail with that message).
// The desktop's centre (DBusUserNotificationCenter) talks to org.freedesktop.Notifications; tests
// install a centre of their own (setCurrent).
//
// Thread-safe: the delegate, the categories and what was shown are guarded by a lock, and the
// delegate is called without it, on the calling thread (the desktop centre calls from the main
// queue). Showing never waits for the desktop: the outcome of a show comes back to its
// completion, at once or (the desktop's centre, once the notification server answered) on the
// main queue, and a failure is logged there.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/foundation/PropertyList.h"

namespace services {

namespace notification_settings {
inline constexpr foundation::Setting<bool> kAuthorized{"notificationsAuthorized", true};
inline constexpr foundation::Setting<std::string_view> kAuthorizationError{"notificationsAuthorizationError", ""};
} // namespace notification_settings

// Bits of the authorisation options.
using UNAuthorizationOptions = std::uint32_t;
namespace UNAuthorizationOption {
inline constexpr UNAuthorizationOptions badge = 1, sound = 2, alert = 4, provisional = 64;
}
// Bits of the presentation options.
using UNNotificationPresentationOptions = std::uint32_t;
namespace UNNotificationPresentationOption {
inline constexpr UNNotificationPresentationOptions badge = 1, sound = 2, alert = 4, list = 8, banner = 16;
}
using UNNotificationActionOptions = std::uint32_t;
using UNNotificationCategoryOptions = std::uint32_t;
namespace UNNotificationCategoryOption {
inline constexpr UNNotificationCategoryOptions customDismissAction = 1;
}

inline constexpr const char* UNNotificationDefaultActionIdentifier = "UNNotificationDefaultActionIdentifier";
inline constexpr const char* UNNotificationDismissActionIdentifier = "UNNotificationDismissActionIdentifier";

struct UNNotificationAction {
    std::string identifier;
    std::string title;
    UNNotificationActionOptions options = 0;
    bool operator==(const UNNotificationAction&) const = default;
};

struct UNNotificationCategory {
    std::string identifier;
    std::vector<UNNotificationAction> actions;
    std::vector<std::string> intentIdentifiers;
    UNNotificationCategoryOptions options = 0;
    bool operator==(const UNNotificationCategory&) const = default;
};

struct UNNotificationContent {
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    foundation::Dictionary userInfo;
};

// Fires after the interval (0: at once).
struct UNTimeIntervalNotificationTrigger {
    double timeInterval = 0;
    bool repeats = false;
};

struct UNNotificationRequest {
    std::string identifier;
    UNNotificationContent content;
    std::optional<UNTimeIntervalNotificationTrigger> trigger;
};

struct UNNotification {
    UNNotificationRequest request;
    foundation::Date date;
};

struct UNNotificationResponse {
    UNNotification notification;
    std::string actionIdentifier;
};

class UNUserNotificationCenter;

class UNUserNotificationCenterDelegate {
public:
    virtual ~UNUserNotificationCenterDelegate() = default;
    virtual void willPresent(UNUserNotificationCenter& center, const UNNotification& notification,
        const std::function<void(UNNotificationPresentationOptions)>& completion) = 0;
    virtual void didReceive(UNUserNotificationCenter& center, const UNNotificationResponse& response,
        const std::function<void()>& completion) = 0;
};

class UNUserNotificationCenter : public std::enable_shared_from_this<UNUserNotificationCenter> {
public:
    using AuthorizationCompletion = std::function<void(bool granted, const std::optional<foundation::NSError>& error)>;

    virtual ~UNUserNotificationCenter() = default;

    // The centre in force: the desktop's, made on first use; when it cannot be had (no session
    // bus, no notification server) a centre that logs why and shows nothing.
    static std::shared_ptr<UNUserNotificationCenter> current();
    // Replaces the centre in force (null: the desktop's again).
    static void setCurrent(std::shared_ptr<UNUserNotificationCenter> center);

    void setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate);
    std::shared_ptr<UNUserNotificationCenterDelegate> delegate() const;
    void setNotificationCategories(std::vector<UNNotificationCategory> categories);
    std::vector<UNNotificationCategory> notificationCategories() const;
    std::optional<UNNotificationCategory> category(const std::string& identifier) const;

    // The answer of the platform settings; the completion runs on the calling thread.
    virtual void requestAuthorization(UNAuthorizationOptions options, AuthorizationCompletion completion);
    // Adds a local notification: it arrives (see deliver) at once, or after its trigger.
    virtual void add(const UNNotificationRequest& request, std::function<void(const std::optional<foundation::NSError>&)> completion = nullptr);
    // A notification arrives: the delegate decides how it is presented.
    void deliver(const UNNotification& notification);
    // The user answered a notification: the delegate hears of it (a dismissal only when the
    // category asks for dismissals). The completion runs once the delegate is done, or at once.
    void respond(const UNNotificationResponse& response, std::function<void()> completion = nullptr);

    using ShowCompletion = std::function<void(std::expected<void, foundation::NSError> shown)>;

protected:
    // Shows a notification that the delegate chose to present; `completion` gets the outcome once.
    virtual void show(const UNNotification& notification, UNNotificationPresentationOptions options, ShowCompletion completion) = 0;

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<UNUserNotificationCenterDelegate> m_delegate;
    std::vector<UNNotificationCategory> m_categories;
};

} // namespace services
