/*
 * Draws the chevron view by building a fresh Chevron from its current settings on every repaint,
 * sized to the bounds, and lets interface files set those settings by key. Nothing is kept between
 * repaints, so any changed property shows on the next draw.
 */
#include "Kykit2/interface/ChevronView.h"

#include "Kykit2/interface/Chevron.h"
#include "platform/uikit/interface/InterfaceValue.h"

namespace kykit {

using namespace uikit;

std::shared_ptr<ChevronView> ChevronView::make(CGRect frame)
{
    return std::make_shared<ChevronView>(Private{}, frame);
}

ChevronView::ChevronView(Private, CGRect frame) : UIView(Private{}, frame) {}

TriangleDirection ChevronView::directionNamed(const std::string& name)
{
    if (name == "left")
        return TriangleDirection::left;
    if (name == "up")
        return TriangleDirection::up;
    if (name == "down")
        return TriangleDirection::down;
    return TriangleDirection::right;
}

void ChevronView::draw(CGRect)
{
    const CGRect box = bounds();
    // Uses the bounds, not the asked rectangle, so the whole mark is drawn on every repaint.
    Chevron chevron(box.width, box.height, directionNamed(m_direction), m_color, m_lineWidth, m_isRightAngle);
    chevron.setPadding(m_padding);
    chevron.draw();
}

bool ChevronView::setValueForKey(const nlohmann::json& value, std::string_view key)
{
    if (key == "color") {
        auto read = InterfaceValue::color(value);
        // The comma expression stores the colour and yields true. A value that does not read as a
        // colour keeps the old colour and gives false.
        return read && (m_color = *read, true);
    }
    if (key == "padding" || key == "lineWidth") {
        auto read = InterfaceValue::number(value);
        if (!read)
            return false;
        (key == "padding" ? m_padding : m_lineWidth) = *read;
        return true;
    }
    if (key == "direction") {
        auto read = InterfaceValue::text(value);
        return read && (m_direction = *read, true);
    }
    if (key == "isRightAngle") {
        auto read = InterfaceValue::boolean(value);
        return read && (m_isRightAngle = *read, true);
    }
    // Keys this view does not know give false, as do values of the wrong kind above.
    return false;
}

} // namespace kykit
