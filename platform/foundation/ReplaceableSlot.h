#pragma once
// The slot behind a process-wide object that tests may replace: a `current()` that makes the
// platform's own object on first use and a setter that puts another in its place (the motion and
// location sources, the review requester, the notification centre, the device profile, the log
// sink, the free-space figure). It lives as `static NoDestructor<ReplaceableSlot<T>> slot;` in a function, so that work
// still running while the process exits never locks a destroyed mutex.
//
// `current(make)` fills an empty slot with make()'s object under the slot's lock, so two first
// callers get the same object and make() runs once; make() must not reach this slot itself.
// `replace` puts another object in (null: the next `current` makes the default again) and hands
// back the one it took out. Every member may be called from any thread; none calls out with the
// lock held but make().

#include <memory>
#include <mutex>
#include <utility>

namespace foundation {

template <class T>
class ReplaceableSlot {
public:
    template <class Make>
    std::shared_ptr<T> current(Make&& make)
    {
        std::lock_guard lock(m_mutex);
        if (!m_object)
            m_object = std::forward<Make>(make)();
        return m_object;
    }

    // What the slot holds now, null when empty.
    std::shared_ptr<T> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_object;
    }

    // The object taken out goes back to the caller and is let go there, after the lock: its
    // destructor may well reach this slot again.
    std::shared_ptr<T> replace(std::shared_ptr<T> object)
    {
        std::lock_guard lock(m_mutex);
        m_object.swap(object);
        return object;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_object;
};

} // namespace foundation
