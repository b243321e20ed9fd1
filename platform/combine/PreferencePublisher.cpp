#include "platform/combine/PreferencePublisher.h"

#include <utility>

namespace combine {

AnyPublisher<std::optional<foundation::PropertyList>> preferencePublisher(
    std::shared_ptr<foundation::UserDefaults> defaults, std::string key, bool initial)
{
    using Value = std::optional<foundation::PropertyList>;
    using Publisher = AnyPublisher<Value>;
    return Publisher([defaults = std::move(defaults), key = std::move(key), initial](Publisher::Receive receive) {
        auto slot = std::make_shared<detail::Slot<Value>>(std::move(receive));
        // The observer holds only the slot: a call that was already running when the subscription
        // was cancelled finds the slot cleared and does nothing.
        auto token = defaults->addObserver(key, [slot](const Value& value) { slot->deliver(value); });
        if (initial)
            slot->deliver(defaults->object(key));
        return AnyCancellable([slot, token = std::move(token)]() mutable {
            token.cancel();
            slot->clear();
        });
    });
}

} // namespace combine
