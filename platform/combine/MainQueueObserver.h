#pragma once
// The one way the interface observes: a published value, a notification or a preference key,
// turned into a callback that always runs on the main queue (the main thread), whichever thread
// sent the value, so that no screen posts to the main queue by hand or sees a value on the wrong
// thread.
//
// - Order: the values of one observation arrive in the order they were sent. Values sent from
//   several threads at once arrive in the order they were handed over, which those threads decide.
// - Never inside: even a value sent on the main thread, and the current value that a published
//   property or a preference key gives at once, arrive on a later turn of the main loop, never inside
//   the call that sent or observed them.
// - Cancellation: once the returned handle has been cancelled (or destroyed) on the main thread, the
//   callback is not called again, not even for values that were already waiting on the main queue,
//   and its closure is released. A callback may cancel its own handle. Cancelled on another thread,
//   a call that is already under way on the main thread may still finish.
// - Duplicates: by default every value is delivered, an equal one too, as a published property
//   publishes every assignment. With `Duplicates::drop`, a value equal to the last one this
//   observation delivered is dropped on the main thread (the first value is always delivered), so
//   a screen that only mirrors state is not redrawn for nothing.
//
//   MainQueueObserver::observe(camera->isRecordingPublisher(), [this](bool recording) { ... })
//       .store(m_cancellables);

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/combine/AnyPublisher.h"
#include "platform/combine/NotificationPublisher.h"
#include "platform/combine/PreferencePublisher.h"
#include "platform/combine/Published.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace combine {

enum class Duplicates { deliver, drop };

class MainQueueObserver {
public:
    // Every value of `publisher` (or a bare event, for a void publisher).
    template <class T, class F>
    static AnyCancellable observe(const AnyPublisher<T>& publisher, F callback)
    {
        return publisher.receiveOn(AnyScheduler::mainQueue()).sink(std::move(callback));
    }

    template <class T, class F>
        requires std::equality_comparable<T>
    static AnyCancellable observe(const AnyPublisher<T>& publisher, Duplicates duplicates, F callback)
    {
        if (duplicates == Duplicates::deliver)
            return observe(publisher, std::move(callback));
        // Touched only on the main thread, after the hop, so it needs no lock.
        auto last = std::make_shared<std::optional<T>>();
        auto call = std::make_shared<F>(std::move(callback));
        return observe(publisher, [last, call](const T& value) {
            if (*last && **last == value)
                return;
            *last = value;
            (*call)(value);
        });
    }

    // A published property: its current value first, then every assignment.
    template <class T, class F>
    static AnyCancellable observe(const Published<T>& property, F callback)
    {
        return observe(property.publisher(), std::move(callback));
    }

    template <class T, class F>
    static AnyCancellable observe(const Published<T>& property, Duplicates duplicates, F callback)
    {
        return observe(property.publisher(), duplicates, std::move(callback));
    }

    // Every notification named `name` posted on `center` (which must outlive the handle).
    template <class F>
    static AnyCancellable observe(foundation::NotificationCenter& center, std::string name, F callback)
    {
        return observe(notificationPublisher(center, std::move(name)), std::move(callback));
    }

    // The key's stored value first (none: the key holds nothing), then its value after each write.
    template <class F>
    static AnyCancellable observe(std::shared_ptr<foundation::UserDefaults> defaults, std::string key, F callback)
    {
        return observe(preferencePublisher(std::move(defaults), std::move(key)), std::move(callback));
    }

    template <class F>
    static AnyCancellable observe(std::shared_ptr<foundation::UserDefaults> defaults, std::string key,
        Duplicates duplicates, F callback)
    {
        return observe(preferencePublisher(std::move(defaults), std::move(key)), duplicates, std::move(callback));
    }
};

} // namespace combine
