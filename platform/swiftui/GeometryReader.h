#pragma once
// A view that takes all the room offered (10 points on an axis left open) and builds its content
// from that room's size, `proxy.size`, placing the content at its top leading corner. The content
// is evaluated when the size is known, at each layout. Main thread only.

#include <functional>

#include "platform/swiftui/View.h"

namespace swiftui {

struct GeometryProxy {
    CGSize size;
};

class GeometryReader : public View<GeometryReader> {
public:
    explicit GeometryReader(std::function<AnyView(GeometryProxy)> content) : m_content(std::move(content)) {}
    detail::ElementPtr element() const;

private:
    std::function<AnyView(GeometryProxy)> m_content;
};

} // namespace swiftui
