/*
 * Keeps the observers in a shared core that the centre owns and each token holds only weakly. A
 * post copies the matching observers under the core's lock, then calls each one with no lock held,
 * either directly or inside an `async` block that keeps both the observer and the notification
 * alive. Removal takes the observer out of the list, marks it removed and then waits on the
 * observer's own mutex until calls on other threads have left, which is why `call` checks that
 * mark before entering.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"

namespace foundation::detail {

class NotificationCore {
public:
    // Held by shared_ptr so the list, a post's snapshot and queued blocks can all keep it alive.
    // Its mutex, condition variable and callers guard this one observer's calls, apart from the
    // core's list lock.
    struct Observer {
        std::uint64_t id = 0;
        std::string name;
        const void* object = nullptr;
        std::shared_ptr<DispatchQueue> queue;
        NotificationCenter::Block block;

        std::mutex mutex;
        std::condition_variable idle;
        // Set once by remove and never cleared; after that, `call` returns without running the
        // block.
        bool removed = false;
        // The threads inside `block` right now (a thread twice when the block re-entered itself).
        std::vector<std::thread::id> callers;

        bool matches(const Notification& notification) const
        {
            // An empty name and a null object are wildcards: name "" with object X matches every
            // notification whose sender is X.
            return (name.empty() || name == notification.name)
                && (object == nullptr || object == notification.object.get());
        }
    };

    std::uint64_t add(std::shared_ptr<Observer> observer)
    {
        std::lock_guard lock(m_mutex);
        // Ids start at 1 and only grow, which leaves 0 free to mean an empty token.
        observer->id = ++m_lastId;
        m_observers.push_back(std::move(observer));
        return m_lastId;
    }

    void remove(std::uint64_t id)
    {
        std::shared_ptr<Observer> observer;
        {
            std::lock_guard lock(m_mutex);
            auto it = std::find_if(m_observers.begin(), m_observers.end(), [&](const auto& o) { return o->id == id; });
            // An id that is no longer listed has already been removed, so there is nothing to wait
            // for.
            if (it == m_observers.end())
                return;
            // The observer is taken out while the list lock is held, and the wait below runs after
            // that lock is released, so posts and other removals are not blocked meanwhile.
            observer = std::move(*it);
            m_observers.erase(it);
        }
        const auto self = std::this_thread::get_id();
        std::unique_lock lock(observer->mutex);
        observer->removed = true;
        // Calls running on other threads finish before we return; one running on this thread is
        // the caller itself (removing its own observer) and cannot be waited for.
        observer->idle.wait(lock, [&] {
            // Example: with callers {A, B} and self A, the wait lasts until B leaves; with callers
            // {A, A}, it returns at once.
            return std::all_of(observer->callers.begin(), observer->callers.end(),
                [&](const std::thread::id& id) { return id == self; });
        });
    }

    std::vector<std::shared_ptr<Observer>> matching(const Notification& notification) const
    {
        std::vector<std::shared_ptr<Observer>> result;
        std::lock_guard lock(m_mutex);
        // Only shared pointers are copied under the lock. Observers added later are not in this
        // snapshot, and ones removed later are filtered out by `call`.
        for (const auto& observer : m_observers) {
            if (observer->matches(notification))
                result.push_back(observer);
        }
        return result;
    }

    static void call(Observer& observer, const Notification& notification)
    {
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard lock(observer.mutex);
            // A call queued before a removal but run after it ends here and is dropped.
            if (observer.removed)
                return;
            // Registered while the lock is still held, so a concurrent remove either sees this
            // caller and waits, or has already set `removed`.
            observer.callers.push_back(self);
        }
        try {
            observer.block(notification);
        } catch (const std::exception& e) {
            logThrown(notification.name, e.what());
        } catch (...) {
            logThrown(notification.name, "unknown exception");
        }
        std::lock_guard lock(observer.mutex);
        // This erases a single entry for this thread, the innermost re-entrant call; notify_all
        // wakes any remove waiting for callers to leave.
        observer.callers.erase(std::find(observer.callers.begin(), observer.callers.end(), self));
        observer.idle.notify_all();
    }

private:
    static void logThrown(const std::string& name, const std::string& what)
    {
        // One observer's failure must not keep the notification from the others.
        writeLog(OSLog("foundation", "NotificationCenter"), OSLogType::error,
            "An observer of " + name + " threw: " + what);
    }

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Observer>> m_observers;
    std::uint64_t m_lastId = 0;
};

} // namespace foundation::detail

namespace foundation {

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_core(std::move(other.m_core)), m_id(std::exchange(other.m_id, 0))
{
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept
{
    // Self-move check; without it, remove() would unregister the observer this token is about to
    // keep.
    if (this != &other) {
        // The current registration is dropped before taking over the other one, so assigning to an
        // active token unregisters its old observer.
        remove();
        m_core = std::move(other.m_core);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ObserverToken::~ObserverToken()
{
    remove();
}

void ObserverToken::remove()
{
    // The id is cleared first, so a second remove, or the destructor after remove, does nothing.
    const auto id = std::exchange(m_id, 0);
    if (id == 0)
        return;
    // If the centre's core is already gone, there is nothing left to unregister.
    if (auto core = m_core.lock())
        core->remove(id);
    m_core.reset();
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers of static objects may unregister while the process exits.
    static NoDestructor<NotificationCenter> center;
    return center.get();
}

NotificationCenter::NotificationCenter() : m_core(std::make_shared<detail::NotificationCore>()) {}

NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(std::string name, const void* object,
    std::shared_ptr<DispatchQueue> queue, Block block)
{
    auto observer = std::make_shared<detail::NotificationCore::Observer>();
    observer->name = std::move(name);
    observer->object = object;
    observer->queue = std::move(queue);
    observer->block = std::move(block);
    const auto id = m_core->add(std::move(observer));
    // The token gets only a weak reference, so it never keeps the core alive after the centre is
    // destroyed.
    return ObserverToken(m_core, id);
}

void NotificationCenter::post(Notification notification)
{
    // Made shared so each queued block can still read the notification after post returns.
    const auto shared = std::make_shared<const Notification>(std::move(notification));
    for (auto& observer : m_core->matching(*shared)) {
        if (observer->queue) {
            // The capture copies both shared pointers, keeping the observer and the notification
            // alive until the queued block runs.
            observer->queue->async([observer, shared] { detail::NotificationCore::call(*observer, *shared); });
        } else {
            detail::NotificationCore::call(*observer, *shared);
        }
    }
}

} // namespace foundation
