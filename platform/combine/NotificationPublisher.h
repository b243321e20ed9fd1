#pragma once
// Notifications of one name as a publisher: each subscription registers its own observer with the
// centre, and each post reaches the subscriber on the posting thread. Cancelling unregisters the
// observer; once cancel() returns the subscriber is not called again and its closure is released.

#include <string>

#include "platform/combine/AnyPublisher.h"
#include "platform/foundation/NotificationCenter.h"

namespace combine {

// Notifications named `name` (empty: every notification) posted by `object` (null: by anyone).
// The centre must outlive the subscriptions (the default centre always does).
AnyPublisher<foundation::Notification> notificationPublisher(foundation::NotificationCenter& center,
    std::string name, const void* object = nullptr);

} // namespace combine
