#pragma once
// A process-wide object that is built on first use and never destroyed: the one way the system
// makes such objects (`static NoDestructor<T> name(arguments);` in a function), in place of a
// leaked `new` or a plain static that exit would destroy. The dispatch machinery (the delay
// scheduler, the global pool, the main run loop, the default notification centre), the shared
// services and the log objects must outlive every static that might still post work or log while
// the program exits; destroying them at exit would leave threads waiting on freed memory or a
// joinable std::thread behind. A class whose constructor is private makes NoDestructor<Class> its
// friend.

#include <memory>
#include <new>
#include <utility>

namespace foundation {

template <class T>
class NoDestructor {
public:
    template <class... Args>
    explicit NoDestructor(Args&&... args)
    {
        // Constructed here, not through std::construct_at, so that a friend declaration suffices.
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }
    T* operator->() { return &get(); }
    T& operator*() { return get(); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(m_storage)); }
    const T* operator->() const { return &get(); }
    const T& operator*() const { return get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

} // namespace foundation
