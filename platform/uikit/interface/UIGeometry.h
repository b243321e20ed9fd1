#pragma once
// The interface's small geometry values: edge insets, rectangle corners, content modes and the
// flag-set helpers the interface's option enumerations share. Plain values, any thread.

#include <algorithm>
#include <type_traits>

#include "platform/coreimage/CGGeometry.h"

namespace uikit {

using coreimage::CGAffineTransform;
using coreimage::CGPoint;
using coreimage::CGRect;
using coreimage::CGSize;

struct UIEdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;

    static constexpr UIEdgeInsets all(double inset) { return {inset, inset, inset, inset}; }
    bool operator==(const UIEdgeInsets&) const = default;
};

// The rectangle made smaller by the insets (larger for negative ones); never narrower than empty.
inline CGRect insetRect(const CGRect& rect, const UIEdgeInsets& insets)
{
    return {rect.x + insets.left, rect.y + insets.top, std::max(0.0, rect.width - insets.left - insets.right),
        std::max(0.0, rect.height - insets.top - insets.bottom)};
}

// Flag sets over an enum class: `a | b`, `a & b`, `has(set, flag)`.
template <class E>
    requires std::is_enum_v<E>
struct EnableFlags : std::false_type {};

template <class E>
    requires EnableFlags<E>::value
constexpr E operator|(E a, E b)
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}

template <class E>
    requires EnableFlags<E>::value
constexpr E operator&(E a, E b)
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}

template <class E>
    requires EnableFlags<E>::value
constexpr bool has(E set, E flag)
{
    using U = std::underlying_type_t<E>;
    return (static_cast<U>(set) & static_cast<U>(flag)) != 0;
}

enum class UIRectCorner : unsigned {
    topLeft = 1,
    topRight = 2,
    bottomLeft = 4,
    bottomRight = 8,
    allCorners = 15,
};
template <>
struct EnableFlags<UIRectCorner> : std::true_type {};

enum class UIViewContentMode {
    scaleToFill,
    scaleAspectFit,
    scaleAspectFill,
    redraw,
    center,
    top,
    bottom,
    left,
    right,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
};

// Where content of `size` goes in `bounds` under a content mode.
CGRect contentRect(UIViewContentMode mode, CGSize size, const CGRect& bounds);

enum class NSLayoutConstraintAxis { horizontal, vertical };

// A view's intrinsic size on an axis that has none.
inline constexpr double UIViewNoIntrinsicMetric = -1;

} // namespace uikit
