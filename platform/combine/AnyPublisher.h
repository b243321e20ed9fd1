#pragma once
// A publisher of values of type T (void for bare events) that never fails, and the operators the
// system uses on it. Subscribing hands the publisher a closure and returns the handle that keeps
// the subscription alive; values arrive on the thread that sends them unless `receiveOn` moves
// them to a scheduler.
//
//   layoutManager.layoutPublisher().share().dropFirst().removeDuplicates()
//       .receiveOn(foundation::RunLoop::main()).sink([](LayoutMode mode) { ... });
//
// A publisher is a cheap, copyable description: each subscription runs its own operator state
// (its own dropFirst count, its own last value for removeDuplicates), except after `share`, where
// all subscribers of that one shared publisher see one upstream subscription.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/combine/AnyCancellable.h"
#include "platform/combine/Scheduler.h"
#include "platform/combine/detail/SubscriberList.h"

namespace combine {

template <class T>
class AnyPublisher {
public:
    using Output = T;
    using Element = detail::Element<T>;
    using Receive = std::function<void(const Element&)>;
    using Subscribe = std::function<AnyCancellable(Receive)>;

    explicit AnyPublisher(Subscribe subscribe) : m_subscribe(std::move(subscribe)) {}

    // Calls `receiveValue` with each value (with nothing for a void publisher).
    template <class F>
    AnyCancellable sink(F receiveValue) const
    {
        if constexpr (std::is_void_v<T>)
            return subscribe([f = std::move(receiveValue)](const Element&) { f(); });
        else
            return subscribe([f = std::move(receiveValue)](const Element& value) { f(value); });
    }

    // Drops the first `count` values of each subscription (with a published value, the current
    // value that it delivers on subscription).
    AnyPublisher dropFirst(std::size_t count = 1) const
    {
        return AnyPublisher([upstream = *this, count](Receive downstream) {
            auto remaining = std::make_shared<std::atomic<std::size_t>>(count);
            return upstream.subscribe([remaining, downstream = std::move(downstream)](const Element& value) {
                std::size_t left = remaining->load();
                while (left > 0) {
                    if (remaining->compare_exchange_weak(left, left - 1))
                        return;
                }
                downstream(value);
            });
        });
    }

    // Passes a value on only when it differs from the previous value of the same subscription.
    AnyPublisher removeDuplicates() const
        requires std::equality_comparable<Element>
    {
        return AnyPublisher([upstream = *this](Receive downstream) {
            struct Last {
                std::mutex mutex;
                std::optional<Element> value;
            };
            auto last = std::make_shared<Last>();
            return upstream.subscribe([last, downstream = std::move(downstream)](const Element& value) {
                {
                    std::lock_guard lock(last->mutex);
                    if (last->value && *last->value == value)
                        return;
                    last->value = value;
                }
                downstream(value);
            });
        });
    }

    // One upstream subscription for all subscribers of the returned publisher: made when the first
    // subscribes, cancelled when the last cancels (a later subscriber starts a new one). Values
    // sent while subscribers join are not replayed: a current value that the upstream delivers on
    // subscription reaches only the subscriber that caused the connection.
    AnyPublisher share() const;

    // Delivers each value on `scheduler`, always on a later turn (also when the sender is already
    // on it), in the order sent. Values still waiting when the subscription is cancelled are
    // dropped.
    AnyPublisher receiveOn(AnyScheduler scheduler) const
    {
        return AnyPublisher([upstream = *this, scheduler = std::move(scheduler)](Receive downstream) {
            auto slot = std::make_shared<detail::Slot<Element>>(std::move(downstream));
            auto connection = upstream.subscribe([slot, scheduler](const Element& value) {
                if (!slot->isCleared())
                    scheduler.schedule([slot, value] { slot->deliver(value); });
            });
            return AnyCancellable([slot, connection = std::move(connection)]() mutable {
                slot->clear();
                connection.cancel();
            });
        });
    }

    AnyPublisher receiveOn(foundation::RunLoop& loop) const { return receiveOn(AnyScheduler::runLoop(loop)); }
    AnyPublisher receiveOn(std::shared_ptr<foundation::DispatchQueue> queue) const
    {
        return receiveOn(AnyScheduler::queue(std::move(queue)));
    }

private:
    // The raw subscription, under the operators and `sink`: `receive` gets every element until
    // the handle is cancelled.
    AnyCancellable subscribe(Receive receive) const { return m_subscribe(std::move(receive)); }

    Subscribe m_subscribe;
};

namespace detail {

template <class T>
struct ShareState {
    using Element = typename AnyPublisher<T>::Element;

    explicit ShareState(AnyPublisher<T> upstream) : upstream(std::move(upstream)) {}

    // Cancels the upstream subscription once nobody listens any more.
    void disconnectIfUnused()
    {
        AnyCancellable dropped;
        {
            std::lock_guard lock(mutex);
            if (subject->count() != 0 || !connection)
                return;
            dropped = std::move(connection);
            connected = false;
        }
        // `dropped` cancels here, with no lock held.
    }

    AnyPublisher<T> upstream;
    std::shared_ptr<SubscriberList<Element>> subject = SubscriberList<Element>::create();
    std::mutex mutex;
    bool connected = false;
    AnyCancellable connection;
};

} // namespace detail

template <class T>
AnyPublisher<T> AnyPublisher<T>::share() const
{
    auto state = std::make_shared<detail::ShareState<T>>(*this);
    return AnyPublisher([state](Receive downstream) {
        // Registered before connecting, so that a value the upstream sends on subscription reaches it.
        auto slot = state->subject->add(std::move(downstream));
        auto handle = state->subject->cancellable(slot);
        bool connect = false;
        {
            std::lock_guard lock(state->mutex);
            connect = !state->connected;
            state->connected = true;
        }
        if (connect) {
            std::weak_ptr subject = state->subject;
            auto connection = state->upstream.subscribe([subject](const Element& value) {
                if (auto s = subject.lock())
                    s->send(value);
            });
            {
                std::lock_guard lock(state->mutex);
                state->connection = std::move(connection);
            }
            // Every subscriber may have left while the connection was being made.
            state->disconnectIfUnused();
        }
        return AnyCancellable([state, handle = std::move(handle)]() mutable {
            handle.cancel();
            state->disconnectIfUnused();
        });
    });
}

} // namespace combine
