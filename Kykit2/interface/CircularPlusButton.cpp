/*
 * Paints the round plus button and takes its colours and ratios from interface-file keys. Each
 * repaint fills the circle in the colour for the current state, then fills the two bars that
 * plusBars computes. A state change asks for a repaint, so the highlight appears without any other
 * call.
 */
#include "Kykit2/interface/CircularPlusButton.h"

#include <algorithm>

#include "platform/uikit/interface/InterfaceValue.h"
#include "platform/uikit/interface/UIBezierPath.h"
#include "platform/uikit/interface/UIGraphics.h"

namespace kykit {

using namespace uikit;

std::shared_ptr<CircularPlusButton> CircularPlusButton::make(CGRect frame)
{
    auto button = std::make_shared<CircularPlusButton>(Private{}, frame);
    return button;
}

// The base is made as a custom button without a frame, so the frame is applied here.
CircularPlusButton::CircularPlusButton(Private, CGRect frame) : UIButton(Private{}, UIButtonType::custom)
{
    setFrame(frame);
}

std::pair<CGRect, CGRect> CircularPlusButton::plusBars(const CGRect& box) const
{
    // In a 40 × 30 box the length is 30 × 0.6 = 18 and the thickness 18 × 0.15 = 2.7. The
    // horizontal bar is at (11, 13.65), 18 × 2.7, and the vertical bar at (18.65, 6), 2.7 × 18.
    const double length = std::min(box.width, box.height) * m_plusLengthRatio;
    const double thickness = length * m_plusThicknessRatio;
    return {CGRect{(box.width - length) / 2, (box.height - thickness) / 2, length, thickness},
        CGRect{(box.width - thickness) / 2, (box.height - length) / 2, thickness, length}};
}

void CircularPlusButton::draw(CGRect)
{
    const CGRect box = bounds();
    setFill(state() == UIControlState::highlighted ? m_circleHighlightedColor : m_circleColor);
    UIBezierPath::ovalIn(box).fill();
    const auto [horizontal, vertical] = plusBars(box);
    setFill(m_plusColor);
    for (const CGRect& bar : {horizontal, vertical})
        UIBezierPath::roundedRect(bar, std::min(bar.width, bar.height) / 2).fill();
}

void CircularPlusButton::stateDidChange()
{
    // The base handles the state first; the repaint then draws with the new state's circle colour.
    UIButton::stateDidChange();
    setNeedsDisplay();
}

bool CircularPlusButton::setValueForKey(const nlohmann::json& value, std::string_view key)
{
    if (key == "plusLengthRatio" || key == "plusThicknessRatio") {
        auto number = InterfaceValue::number(value);
        if (!number)
            return false;
        (key == "plusLengthRatio" ? m_plusLengthRatio : m_plusThicknessRatio) = *number;
        return true;
    }
    // Each colour key maps to the field it sets; any other key gives null and so false.
    UIColor* field = key == "circleColor" ? &m_circleColor
        : key == "circleHighlightedColor" ? &m_circleHighlightedColor
        : key == "plusColor"              ? &m_plusColor
                                          : nullptr;
    if (!field)
        return false;
    auto color = InterfaceValue::color(value);
    // A value that is not a colour leaves the field as it was.
    return color && (*field = *color, true);
}

} // namespace kykit
