/*
 * Draws the separator lines of a grouped-list row and collapses its height constraint while it is
 * hidden. Each setter stores its value and asks for a redraw, and draw reads them all together.
 * setHidden finds the row's own height constraint through heightConstraint and keeps the height in
 * m_originalHeight from a hide to the next show. setValueForKey routes interface-file keys through
 * the same setters, so those redraw too.
 */
#include "Kykit2/interface/RowView.h"

#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/InterfaceValue.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UIGraphics.h"

namespace kykit {

using namespace uikit;

std::shared_ptr<RowView> RowView::make(CGRect frame)
{
    return std::make_shared<RowView>(Private{}, frame);
}

RowView::RowView(Private, CGRect frame) : UIView(Private{}, frame) {}

void RowView::setPosition(std::string position)
{
    m_position = std::move(position);
    setNeedsDisplay();
}

void RowView::setLineColor(UIColor color)
{
    m_lineColor = color;
    setNeedsDisplay();
}

void RowView::setLinePadding(double padding)
{
    m_linePadding = padding;
    setNeedsDisplay();
}

void RowView::setLineWidth(double width)
{
    m_lineWidth = width;
    setNeedsDisplay();
}

// The first of this view's constraints whose first item is this view and whose first attribute is
// height; nullptr when there is none.
NSLayoutConstraintPtr RowView::heightConstraint() const
{
    for (const auto& constraint : constraints()) {
        if (constraint->firstAttribute() == NSLayoutAttribute::height && constraint->firstItem().get() == this)
            return constraint;
    }
    return nullptr;
}

void RowView::setHidden(bool hidden)
{
    // Read before the base call changes it.
    const bool wasShown = !isHidden();
    UIView::setHidden(hidden);
    if (auto constraint = heightConstraint()) {
        if (isHidden()) {
            // Only a shown row has a height worth keeping; a second hide would remember the 0.
            if (wasShown && constraint->constant() != 0)
                m_originalHeight = constraint->constant();
            constraint->setConstant(0);
        } else if (m_originalHeight) {
            constraint->setConstant(*m_originalHeight);
        }
    }
    setNeedsDisplay();
}

void RowView::draw(CGRect)
{
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context || m_position == "none")
        return;
    const CGRect box = bounds();
    // lineWidth counts device pixels: 1 on a scale-2 screen is 0.5 points.
    const double thickness = m_lineWidth / UIScreen::main().scale();
    const double half = thickness / 2;
    auto line = [&](double y, double from, double to) {
        context->saveGState();
        context->setStrokeColor(m_lineColor);
        context->setLineWidth(thickness);
        context->beginPath();
        context->move({from, y});
        context->addLine({to, y});
        context->strokePath();
        context->restoreGState();
    };
    const bool inset = m_position == "middle" || m_position == "bottom";
    // The line sits half its thickness down, so a stroke centred on it stays inside. With padding
    // 10 and width 320, a middle row's line runs from 10 to 310.
    line(half, inset ? m_linePadding : 0, inset ? box.width - m_linePadding : box.width);
    if (m_position == "bottom" || m_position == "only")
        line(box.height - half, 0, box.width);
}

bool RowView::setValueForKey(const nlohmann::json& value, std::string_view key)
{
    if (key == "position") {
        auto text = InterfaceValue::text(value);
        return text && (setPosition(*text), true);
    }
    if (key == "lineColor") {
        auto color = InterfaceValue::color(value);
        return color && (setLineColor(*color), true);
    }
    if (key == "linePadding" || key == "lineWidth") {
        auto number = InterfaceValue::number(value);
        if (!number)
            return false;
        // Both branches are void calls; the condition only picks the setter.
        key == "linePadding" ? setLinePadding(*number) : setLineWidth(*number);
        return true;
    }
    if (key == "hidden") {
        auto hidden = InterfaceValue::boolean(value);
        return hidden && (setHidden(*hidden), true);
    }
    return false;
}

} // namespace kykit
