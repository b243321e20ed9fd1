#pragma once
// The token of an observation of a capture object's observable property (a session's running
// state, a device's system-pressure state). The observer is called on the thread that changes the
// property, after the change, with the new value. The observation lasts until `invalidate` or until
// the token is destroyed. Observers may invalidate any token while being called.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace avfoundation {

class NSKeyValueObservation {
public:
    NSKeyValueObservation() = default;
    explicit NSKeyValueObservation(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    NSKeyValueObservation(NSKeyValueObservation&& other) noexcept : m_cancel(std::exchange(other.m_cancel, nullptr)) {}
    NSKeyValueObservation& operator=(NSKeyValueObservation&& other) noexcept
    {
        if (this != &other) {
            invalidate();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    ~NSKeyValueObservation() { invalidate(); }

    void invalidate()
    {
        if (auto cancel = std::exchange(m_cancel, nullptr))
            cancel();
    }

private:
    std::function<void()> m_cancel;
};

// The observers of one property. Thread-safe; observers are called with no lock held.
template <class T>
class ObservableProperty {
public:
    [[nodiscard]] NSKeyValueObservation observe(std::function<void(const T&)> observer)
    {
        std::lock_guard lock(m_state->mutex);
        auto id = ++m_state->nextId;
        m_state->observers.push_back({id, std::make_shared<std::function<void(const T&)>>(std::move(observer))});
        return NSKeyValueObservation([weak = std::weak_ptr<State>(m_state), id] {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                std::erase_if(state->observers, [id](const Entry& e) { return e.id == id; });
            }
        });
    }

    void notify(const T& value) const
    {
        std::vector<Entry> observers;
        {
            std::lock_guard lock(m_state->mutex);
            observers = m_state->observers;
        }
        for (const auto& entry : observers) {
            bool stillThere = false;
            {
                std::lock_guard lock(m_state->mutex);
                for (const auto& e : m_state->observers)
                    stillThere = stillThere || e.id == entry.id;
            }
            if (stillThere)
                (*entry.function)(value);
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<std::function<void(const T&)>> function;
    };
    struct State {
        std::mutex mutex;
        std::uint64_t nextId = 0;
        std::vector<Entry> observers;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace avfoundation
