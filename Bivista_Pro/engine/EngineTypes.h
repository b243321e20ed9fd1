#pragma once
// What the engine's small enumerations share: the case-name table that gives each case its raw
// value (the stored form in the preferences and the analytics parameter), and the swipe directions
// that drive the layout and position tables.
//
// A raw value is exactly the case name, case-sensitive. Building a case from a text accepts exactly
// one of those names and gives none for every other text (other letter case, surrounding blanks and
// the empty text included). All of this is plain constant data, safe on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bivista {

// Each enumeration with raw values specialises this with `names`, one per case in declaration
// order (the enumerators are 0, 1, 2, ... in that order).
template <class T>
struct CaseNames;

template <class T>
concept RawRepresentable = requires { CaseNames<T>::names; };

// Every case of `T`, in declaration order.
template <RawRepresentable T>
constexpr auto allCases()
{
    std::array<T, CaseNames<T>::names.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<T>(i);
    return cases;
}

template <RawRepresentable T>
constexpr std::string_view rawValue(T value)
{
    return CaseNames<T>::names[static_cast<std::size_t>(value)];
}

template <RawRepresentable T>
constexpr std::optional<T> fromRawValue(std::string_view raw)
{
    const auto& names = CaseNames<T>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == raw)
            return static_cast<T>(i);
    }
    return std::nullopt;
}

// The platform's swipe-gesture direction values. A gesture reports one of the four; any other
// value (a combination such as right | left included) is no direction, which is why this is an
// open enumeration over the raw bits rather than a closed set.
enum class SwipeDirection : std::uint32_t {
    right = 1,
    left = 2,
    up = 4,
    down = 8,
};

} // namespace bivista
