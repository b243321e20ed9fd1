#pragma once
// Types that name themselves. `reuseIdentifier<T>()` is a type's own name without its namespaces
// ("kykit::PhotoCell" → "PhotoCell"), unless the type supplies a static reuseIdentifier() of its
// own; cells are registered and dequeued by it, and stored entities are named by it. A
// StringIdentifiable value supplies an identifier text (notification actions and categories).
// Stateless; callable from any thread.

#include <concepts>
#include <string>
#include <typeinfo>

namespace kykit {

// The demangled name of a type without namespace or enclosing-class qualifiers (template
// arguments are kept as they are).
std::string unqualifiedTypeName(const std::type_info& type);

template <class T>
concept Identifiable = true;

template <class T>
std::string reuseIdentifier()
{
    if constexpr (requires { { T::reuseIdentifier() } -> std::convertible_to<std::string>; })
        return T::reuseIdentifier();
    else
        return unqualifiedTypeName(typeid(T));
}

template <class T>
concept StringIdentifiable = requires(const T& value) {
    { value.identifier() } -> std::convertible_to<std::string>;
};

} // namespace kykit
