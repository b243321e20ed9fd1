#pragma once
// A view that shows its content at the content's ideal height (at the width offered) and scrolls
// it up and down; it takes all the room offered. This platform draws no scroll
// indicators, so showsIndicators changes nothing. Main thread only.

#include <optional>

#include "platform/swiftui/View.h"

namespace swiftui {

struct ScrollViewOptions {
    bool showsIndicators = true;
};

class ScrollView : public View<ScrollView> {
public:
    explicit ScrollView(ScrollViewOptions, AnyView content) : m_content(std::move(content)) {}
    explicit ScrollView(AnyView content) : ScrollView(ScrollViewOptions{}, std::move(content)) {}
    detail::ElementPtr element() const;

private:
    AnyView m_content;
};

namespace detail {
// A scroll view over a background colour (what a List is).
ElementPtr makeScroll(AnyView content, std::optional<UIColor> background);
} // namespace detail

} // namespace swiftui
