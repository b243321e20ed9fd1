#pragma once
// A published property: a value plus a publisher of its assignments.
//
// - A new subscriber receives the current value at once, on the subscribing thread, then every
//   later assignment.
// - Every assignment publishes, an equal value too, synchronously on the assigning thread, and
//   before the property holds the new value: a subscriber that reads the property while being
//   notified still reads the old value. (A subscriber that joins during that notification already
//   receives the new value as its first.)
// - The property is read and written atomically: another thread (the composer's queue reading the
//   layout for every frame) reads either the whole old or the whole new value, without a lock for
//   small trivially copyable values. Assignments are meant to come from one thread at a time (the
//   owner's); two racing assignments both publish, but which one the property keeps is unspecified.
//
// The property is owned by its object and not copyable; its publisher keeps the subscriber list
// alive on its own, so subscriptions may outlive the owner.

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "platform/combine/AnyPublisher.h"

namespace combine {

namespace detail {

// Whether std::atomic<T> may be named at all (it requires a trivially copyable T) and needs no lock.
template <class T, bool = std::is_trivially_copyable_v<T>>
inline constexpr bool kLockFreeAtomic = false;
template <class T>
inline constexpr bool kLockFreeAtomic<T, true> = std::atomic<T>::is_always_lock_free;

// One value read and written whole from any thread.
template <class T, bool = kLockFreeAtomic<T>>
class AtomicCell {
public:
    explicit AtomicCell(T value) : m_value(value) {}
    T load() const { return m_value.load(std::memory_order_acquire); }
    void store(const T& value) { m_value.store(value, std::memory_order_release); }

private:
    std::atomic<T> m_value;
};

template <class T>
class AtomicCell<T, false> {
public:
    explicit AtomicCell(T value) : m_value(std::move(value)) {}
    T load() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void store(const T& value)
    {
        T replaced = value;
        {
            std::lock_guard lock(m_mutex);
            std::swap(m_value, replaced);
        }
        // The old value is destroyed here, outside the lock.
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

} // namespace detail

template <class T>
class Published {
public:
    explicit Published(T initial) : m_state(std::make_shared<State>(std::move(initial))) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    // The property's value.
    T value() const { return m_state->storage.load(); }

    // Publishes `newValue` to every subscriber, then stores it.
    void set(T newValue)
    {
        typename List::Snapshot subscribers;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->latest = newValue;
            subscribers = m_state->subscribers->snapshot();
        }
        List::deliver(subscribers, newValue);
        m_state->storage.store(newValue);
    }

    // The publisher of the property (Swift's `$property`).
    AnyPublisher<T> publisher() const
    {
        return AnyPublisher<T>([state = m_state](typename AnyPublisher<T>::Receive receive) {
            std::shared_ptr<detail::Slot<T>> slot;
            std::optional<T> current;
            {
                std::lock_guard lock(state->mutex);
                slot = state->subscribers->add(std::move(receive));
                current = state->latest;
            }
            slot->deliver(*current);
            return state->subscribers->cancellable(std::move(slot));
        });
    }

private:
    using List = detail::SubscriberList<T>;

    struct State {
        explicit State(T initial) : latest(initial), storage(std::move(initial)) {}
        std::mutex mutex; // orders subscriptions against sends, so no subscriber misses a value
        T latest;         // the last value published: what a new subscriber receives first
        detail::AtomicCell<T> storage;
        std::shared_ptr<List> subscribers = List::create();
    };

    std::shared_ptr<State> m_state;
};

} // namespace combine
