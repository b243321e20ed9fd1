#pragma once
// A two-way connection to a value that lives elsewhere (a view's State, an observed object's
// published property, the environment's presentation mode): reading goes to the owner, writing
// changes the owner's value and so makes the views that show it evaluate again. A copyable
// value; main thread only, like the views that use it.

#include <functional>
#include <memory>
#include <utility>

namespace swiftui {

template <class T>
class Binding {
public:
    using Get = std::function<T()>;
    using Set = std::function<void(T)>;

    Binding(Get get, Set set) : m_get(std::move(get)), m_set(std::move(set)) {}

    // A binding to a value that never changes; writes are dropped.
    static Binding constant(T value)
    {
        return Binding([value] { return value; }, [](T) {});
    }

    T get() const { return m_get(); }
    void set(T value) const { m_set(std::move(value)); }
    T operator*() const { return get(); }

private:
    Get m_get;
    Set m_set;
};

} // namespace swiftui
