/*
 * Adapts a notification centre to a publisher: each subscription wraps its receiver in a shared
 * slot and registers an observer that forwards every matching post into that slot.
 */
#include "platform/combine/NotificationPublisher.h"

#include <memory>
#include <utility>

namespace combine {

AnyPublisher<foundation::Notification> notificationPublisher(foundation::NotificationCenter& center,
    std::string name, const void* object)
{
    using Publisher = AnyPublisher<foundation::Notification>;
    return Publisher([&center, name = std::move(name), object](Publisher::Receive receive) {
        auto slot = std::make_shared<detail::Slot<foundation::Notification>>(std::move(receive));
        auto token = center.addObserver(name, object, nullptr,
            [slot](const foundation::Notification& notification) { slot->deliver(notification); });
        return AnyCancellable([slot, token = std::move(token)]() mutable {
            // Unregister first so no new post reaches the slot, then clear it to release the
            // closure.
            token.remove();
            slot->clear();
        });
    });
}

} // namespace combine
