#pragma once
// A view that shows its content at the content's ideal length along its axis (the width offered
// across it) and scrolls it; it takes all the room offered. This platform draws no scroll
// indicators, so showsIndicators changes nothing. Main thread only.

#include <optional>

#include "platform/swiftui/View.h"

namespace swiftui {

struct ScrollViewOptions {
    Axis axis = Axis::vertical;
    bool showsIndicators = true;
};

class ScrollView : public View<ScrollView> {
public:
    explicit ScrollView(ScrollViewOptions options, AnyView content) : m_options(options), m_content(std::move(content)) {}
    explicit ScrollView(AnyView content) : ScrollView(ScrollViewOptions{}, std::move(content)) {}
    detail::ElementPtr element() const;

private:
    ScrollViewOptions m_options;
    AnyView m_content;
};

namespace detail {
// A scroll view over a background colour (what a List is).
ElementPtr makeScroll(ScrollViewOptions options, AnyView content, std::optional<UIColor> background);
} // namespace detail

} // namespace swiftui
