#pragma once
// The filling views: a colour, the shapes (rectangle, rounded rectangle, circle) filled with
// their own colour or the environment's foreground colour (black by default), the spacer that
// takes the free length of a stack, and the empty view. Colours and shapes take all the room
// offered (10 points on an axis left open). Shapes also clip: `.clipShape(RoundedRectangle(10))`.

#include <optional>

#include "platform/swiftui/View.h"

namespace swiftui {

class Color : public View<Color> {
public:
    constexpr Color(UIColor color) : m_color(color) {}
    static constexpr Color white() { return UIColor::white(); }
    static constexpr Color black() { return UIColor::black(); }
    static constexpr Color gray() { return UIColor{142.0 / 255, 142.0 / 255, 147.0 / 255, 1}; }
    static constexpr Color clear() { return UIColor::clear(); }
    static constexpr Color red() { return UIColor{1, 59.0 / 255, 48.0 / 255, 1}; }
    static constexpr Color green() { return UIColor{52.0 / 255, 199.0 / 255, 89.0 / 255, 1}; }
    static constexpr Color yellow() { return UIColor{1, 204.0 / 255, 0, 1}; }
    static constexpr Color blue() { return UIColor{0, 122.0 / 255, 1, 1}; }
    static constexpr Color secondary() { return UIColor{60.0 / 255, 60.0 / 255, 67.0 / 255, 0.6}; }
    constexpr Color opacity(double alpha) const { return m_color.withAlphaComponent(m_color.alpha * alpha); }
    constexpr operator UIColor() const { return m_color; }

    detail::ElementPtr element() const;

private:
    UIColor m_color;
};

// What the shapes share: a fill and a corner radius (half the shorter side for a circle).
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
        : Shape({cornerRadius, false, style}) {}
    RoundedRectangle fill(UIColor color) const;
    using Shape::element;
};

class Circle : public Shape, public View<Circle> {
public:
    Circle() : Shape({0, true}) {}
    Circle fill(UIColor color) const;
    using Shape::element;
};

class Spacer : public View<Spacer> {
public:
    explicit Spacer(double minLength = 0) : m_minLength(minLength) {}
    detail::ElementPtr element() const;

private:
    double m_minLength;
};

class EmptyView : public View<EmptyView> {
public:
    detail::ElementPtr element() const { return AnyView().element(); }
};

} // namespace swiftui
