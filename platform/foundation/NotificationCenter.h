#pragma once
// Broadcasts named notifications inside the process. A post reaches every observer registered for
// its name (or for every name) and for its sender (or for any sender); observers are called on the
// posting thread, one after another in the order they registered, and the post returns after the
// last of them. An observer added with a queue is instead handed the notification with an `async`
// onto that queue, so the post does not wait for it.
//
// Observing returns an ObserverToken; the observer stays registered exactly as long as the token
// (destroying it, or calling remove(), unregisters). Once remove() has returned the observer is
// never called again: a call that already started on another thread is waited for, a queued call
// that has not started yet is dropped. An observer may post, add observers and remove any
// observer (itself included) while it is being called; nothing is held locked while calling out.
// An observer added during a post is first called by the next post.
//
// The sender (`object`) is kept alive by the notification; observers compare senders by address
// only. Thread-safe: any thread may post, observe and remove.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace foundation {

class DispatchQueue;

namespace detail {
class NotificationCore;
}

struct Notification {
    using UserInfo = std::map<std::string, std::any>;

    std::string name;
    // Who posted it, if anyone said so.
    std::shared_ptr<void> object;
    // Any values: numbers, texts, errors, enums; read them with `value<T>`, which wants the exact
    // type stored (put texts in as std::string, not as a literal's const char*).
    UserInfo userInfo;

    // The user-info value under `key` when it holds exactly a T, else null.
    template <class T>
    const T* value(const std::string& key) const
    {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

// Keeps one observer registered; move-only. A default-made token observes nothing.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();

    // Unregisters the observer (see the header comment for what that guarantees). Idempotent.
    void remove();
    bool isActive() const { return m_id != 0; }

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<detail::NotificationCore> core, std::uint64_t id)
        : m_core(std::move(core)), m_id(id) {}

    std::weak_ptr<detail::NotificationCore> m_core;
    std::uint64_t m_id = 0;
};

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    // The process's centre; it lives until the process ends.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls `block` for notifications named `name` (an empty name: every notification) posted by
    // `object` (null: by anyone). With a queue, each call is posted to it with `async`.
    [[nodiscard]] ObserverToken addObserver(std::string name, const void* object,
        std::shared_ptr<DispatchQueue> queue, Block block);
    [[nodiscard]] ObserverToken addObserver(std::string name, Block block)
    {
        return addObserver(std::move(name), nullptr, nullptr, std::move(block));
    }

    void post(Notification notification);
    void post(std::string name, std::shared_ptr<void> object = {}, Notification::UserInfo userInfo = {})
    {
        post(Notification{std::move(name), std::move(object), std::move(userInfo)});
    }

private:
    std::shared_ptr<detail::NotificationCore> m_core;
};

} // namespace foundation
