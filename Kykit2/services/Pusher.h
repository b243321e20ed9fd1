#pragma once
// The application's notification delegate: registers the category "urlMessage" (actions
// "findOutMore" and "notInterested", dismissals reported), asks for authorisation, registers for
// remote notifications, presents notifications that arrive in the foreground, and opens the web
// address a notification carries under "url" when the user asks for it.
//
// A URL is opened only for a tap on the notification or "Find out more", and only when it is an
// https address: "I'm not interested" and a dismissal open nothing, and no other scheme is ever
// opened (the application's own scheme would start a recording). The payload is printed to the
// console first, whatever happens next.
//
// No state of its own: the centre in force holds the delegate and the categories. The delegate
// calls run where the centre calls them and call their completions before returning.

#include <memory>
#include <string>

#include "platform/foundation/PropertyList.h"
#include "platform/services/UserNotificationCenter.h"

namespace kykit {

class Pusher : public services::UNUserNotificationCenterDelegate, public std::enable_shared_from_this<Pusher> {
public:
    static constexpr const char* kCategoryIdentifier = "urlMessage";
    static constexpr const char* kFindOutMore = "findOutMore";
    static constexpr const char* kNotInterested = "notInterested";
    static constexpr const char* kURLKey = "url";
    // Badge, sound, alert and provisional.
    static constexpr services::UNAuthorizationOptions kDefaultOptions = 71;

    // Made on first use; making it registers the category on the centre in force.
    static const std::shared_ptr<Pusher>& shared();
    // Registers the category on the centre in force.
    Pusher();

    // Becomes the centre's delegate, asks for authorisation (the answer is not needed) and
    // registers for remote notifications without waiting for it. (`register` is a C++ keyword.)
    virtual void registerForNotifications(services::UNAuthorizationOptions options = kDefaultOptions);

    void willPresent(services::UNUserNotificationCenter& center, const services::UNNotification& notification,
        const std::function<void(services::UNNotificationPresentationOptions)>& completion) override;
    void didReceive(services::UNUserNotificationCenter& center, const services::UNNotificationResponse& response,
        const std::function<void()>& completion) override;

    // Banner, sound and badge (19) from system 14 on; sound and badge (3) before.
    static services::UNNotificationPresentationOptions foregroundPresentationOptions();
    // Prints the payload; opens its "url" when the action asks for it and the URL is https.
    void handleNotification(const foundation::Dictionary& userInfo, const std::string& actionIdentifier);
};

} // namespace kykit
