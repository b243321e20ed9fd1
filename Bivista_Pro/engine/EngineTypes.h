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
#include <string>
#include <string_view>

#include "Kykit2/services/UserDefaultsStore.h"

namespace bivista {

// Each enumeration with raw values specialises this with `names`, one per case in declaration
// order (the enumerators are 0, 1, 2, ... in that order).
template <class T>
struct CaseNames;

template <class T>
concept CaseNamed = requires { CaseNames<T>::names; };

// Every case of `T`, in declaration order.
template <CaseNamed T>
constexpr auto allCases()
{
    std::array<T, CaseNames<T>::names.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<T>(i);
    return cases;
}

template <CaseNamed T>
constexpr std::string_view rawValue(T value)
{
    return CaseNames<T>::names[static_cast<std::size_t>(value)];
}

template <CaseNamed T>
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

// Every enumeration with case names can be kept in a preference store (kykit::UserDefaultsRawStore),
// which stores the case name as text and reads back only an exact case name.
template <bivista::CaseNamed T>
struct kykit::RawRepresentable<T> {
    using RawValue = std::string;
    static std::string rawValue(const T& value) { return std::string(bivista::rawValue(value)); }
    static std::optional<T> init(const std::string& raw) { return bivista::fromRawValue<T>(raw); }
};
