#pragma once
// A process-wide singleton that is built on first use and never destroyed. The dispatch machinery
// (the delay scheduler, the global pool, the main run loop, the default notification centre) must
// outlive every static that might still post work while the program exits; destroying it at exit
// would leave its threads waiting on freed memory or a joinable std::thread behind.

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
        std::construct_at(reinterpret_cast<T*>(m_storage), std::forward<Args>(args)...);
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
