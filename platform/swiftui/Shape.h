#pragma once
// The shapes: a rectangle, filled with its own colour or the environment's foreground colour
// (black by default), taking all the room offered (10 points on an axis left open), and a rounded
// rectangle, which clips: `.clipShape(RoundedRectangle(10))`. The continuous corner style is drawn
// as the circular one. Plain values.

#include <optional>

#include "platform/swiftui/View.h"

namespace swiftui {

// What the shapes share: a fill and a corner radius.
class Shape {
public:
    detail::ElementPtr element() const;
    operator ClipShape() const { return m_clip; }

protected:
    explicit Shape(ClipShape clip) : m_clip(clip) {}
    ClipShape m_clip;
    std::optional<UIColor> m_fill;
};

class Rectangle : public Shape, public View<Rectangle> {
public:
    Rectangle() : Shape({}) {}
    Rectangle fill(UIColor color) const;
    using Shape::element;
};

class RoundedRectangle : public Shape, public View<RoundedRectangle> {
public:
    explicit RoundedRectangle(double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::circular)
        : Shape({cornerRadius, style}) {}
    using Shape::element;
};

} // namespace swiftui
