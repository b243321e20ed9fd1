#pragma once
// The subscribers of one subject: what PassthroughSubject, Published and share() send to.
//
// Sending copies the list under the lock and calls each subscriber with no lock held, so a
// subscriber may subscribe, cancel itself or cancel others while being notified. A subscriber
// cancelled during a send is not called for the rest of that send. The closure of a cancelled
// subscriber is released at once, or when a call already under way returns.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/combine/AnyCancellable.h"

namespace combine::detail {

// What void publishers carry, so that every publisher can be written once over a value type.
struct Void {
    bool operator==(const Void&) const = default;
};

template <class T>
using Element = std::conditional_t<std::is_void_v<T>, Void, T>;

// One subscriber's closure, which its cancellation clears. Shared with every delivery in flight,
// so that clearing it never destroys a closure while it runs.
template <class E>
class Slot {
public:
    using Receive = std::function<void(const E&)>;

    explicit Slot(Receive receive) : m_receive(std::make_shared<const Receive>(std::move(receive))) {}

    // Calls the closure unless the slot was cleared.
    void deliver(const E& value) const
    {
        std::shared_ptr<const Receive> receive;
        {
            std::lock_guard lock(m_mutex);
            receive = m_receive;
        }
        if (receive)
            (*receive)(value);
    }

    void clear()
    {
        std::shared_ptr<const Receive> released;
        {
            std::lock_guard lock(m_mutex);
            released = std::move(m_receive);
        }
        // `released` dies here, outside the lock: the closure may own handles whose cancellation
        // reaches back into this machinery.
    }

    bool isCleared() const
    {
        std::lock_guard lock(m_mutex);
        return m_receive == nullptr;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Receive> m_receive;
};

template <class E>
class SubscriberList : public std::enable_shared_from_this<SubscriberList<E>> {
public:
    using Receive = typename Slot<E>::Receive;
    using Snapshot = std::vector<std::shared_ptr<Slot<E>>>;

    static std::shared_ptr<SubscriberList> create() { return std::shared_ptr<SubscriberList>(new SubscriberList()); }

    // Adds a subscriber; the caller holds whatever lock orders this against its sends.
    std::shared_ptr<Slot<E>> add(Receive receive)
    {
        auto slot = std::make_shared<Slot<E>>(std::move(receive));
        std::lock_guard lock(m_mutex);
        m_slots.push_back(slot);
        return slot;
    }

    // The handle that clears the slot and removes it from this list (if the list still exists).
    AnyCancellable cancellable(std::shared_ptr<Slot<E>> slot)
    {
        return AnyCancellable([weakList = this->weak_from_this(), slot = std::move(slot)] {
            slot->clear();
            if (auto list = weakList.lock())
                list->remove(*slot);
        });
    }

    Snapshot snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_slots;
    }

    static void deliver(const Snapshot& subscribers, const E& value)
    {
        for (const auto& slot : subscribers)
            slot->deliver(value);
    }

    void send(const E& value) { deliver(snapshot(), value); }

    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_slots.size();
    }

private:
    SubscriberList() = default;

    void remove(const Slot<E>& slot)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_slots, [&](const auto& s) { return s.get() == &slot; });
    }

    mutable std::mutex m_mutex;
    Snapshot m_slots;
};

} // namespace combine::detail
