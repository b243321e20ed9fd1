#pragma once
// Stacks place their children in a column (VStack), a row (HStack) or on top of each other
// (ZStack). A column or row offers its length, less the spacing (8 points by default), to its
// children, the least flexible first, each getting an equal share of what is left; spacers come
// last and take what the others leave (so a text between spacers is not squeezed to a third).
// Children are any views, ForEach lists and vectors of views:
//
//   VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, Text("a"), Text("b"))
//   HStack(ForEach(std::views::iota(1, 4), [](int i) { return Text(std::to_string(i)); }))
//
// Children keep their identity by position, or by the key ForEach gives them.

#include <optional>
#include <vector>

#include "platform/swiftui/ForEach.h"
#include "platform/swiftui/View.h"

namespace swiftui {

namespace detail {
ElementPtr makeStack(std::optional<Axis> axis, Alignment alignment, std::optional<double> spacing, std::vector<AnyView> children);

} // namespace detail

struct VStackOptions {
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<double> spacing = std::nullopt;
};
struct HStackOptions {
    VerticalAlignment alignment = VerticalAlignment::center;
    std::optional<double> spacing = std::nullopt;
};

class VStack : public View<VStack> {
public:
    template <detail::ViewListItem... V>
    explicit VStack(VStackOptions options, const V&... children)
        : m_element(detail::makeStack(Axis::vertical, {options.alignment, VerticalAlignment::center}, options.spacing, detail::viewList(children...))) {}
    template <detail::ViewListItem... V>
    explicit VStack(const V&... children) : VStack(VStackOptions{}, children...) {}
    detail::ElementPtr element() const { return m_element; }

private:
    detail::ElementPtr m_element;
};

class HStack : public View<HStack> {
public:
    template <detail::ViewListItem... V>
    explicit HStack(HStackOptions options, const V&... children)
        : m_element(detail::makeStack(Axis::horizontal, {HorizontalAlignment::center, options.alignment}, options.spacing, detail::viewList(children...))) {}
    template <detail::ViewListItem... V>
    explicit HStack(const V&... children) : HStack(HStackOptions{}, children...) {}
    detail::ElementPtr element() const { return m_element; }

private:
    detail::ElementPtr m_element;
};

class ZStack : public View<ZStack> {
public:
    template <detail::ViewListItem... V>
    explicit ZStack(Alignment alignment, const V&... children)
        : m_element(detail::makeStack(std::nullopt, alignment, 0, detail::viewList(children...))) {}
    template <detail::ViewListItem... V>
    explicit ZStack(const V&... children) : ZStack(Alignment::center(), children...) {}
    detail::ElementPtr element() const { return m_element; }

private:
    detail::ElementPtr m_element;
};

} // namespace swiftui
