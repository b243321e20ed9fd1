#pragma once
// Remote notifications on a platform without a push service. Registering is recorded and logged
// as such (no device token will ever come). A remote payload can still be handed in locally, for
// tests and demonstrations: a JSON file in the hand-in folder (<state home>/<bundle identifier>/
// remote-notifications/), picked up by deliverHandedInPayloads, or a payload given directly.
//
// Payload form, as a push service would send it:
//     {"aps": {"alert": {"title": "New", "body": "Have a look"}, "category": "urlMessage"},
//      "url": "https://example.com/news"}
// "alert" may also be a plain text (the body). Every member, "aps" included, goes into the
// notification's user information. A payload that is not a JSON object, or whose "aps" is not an
// object, is refused with an error; its file is moved aside (never deleted) and logged.
//
// Safe from any thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/foundation/NSError.h"
#include "platform/services/UserNotificationCenter.h"

namespace services {

class RemoteNotifications {
public:
    // Records the registration and logs that there is no push service here.
    static void registerForRemoteNotifications();
    static std::size_t registrationCount();

    static std::expected<UNNotification, foundation::NSError> notificationFromPayload(std::string_view json);
    // Hands one payload to the centre (which asks its delegate how to present it).
    static std::expected<void, foundation::NSError> handIn(std::string_view json, UNUserNotificationCenter& center);

    static std::filesystem::path handInFolder();
    // Delivers every *.json file of the hand-in folder in name order and removes it; a file that
    // is refused is renamed to <name>.refused. Returns how many were delivered.
    static std::size_t deliverHandedInPayloads(UNUserNotificationCenter& center);
};

} // namespace services
