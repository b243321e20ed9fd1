#pragma once
// A colour as a view: it fills all the room offered (10 points on an axis left open). It also
// converts to the UIColor that modifiers take: `.foregroundColor(Color::white())`. The named
// colours are the platform's system colours. A plain value.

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

} // namespace swiftui
