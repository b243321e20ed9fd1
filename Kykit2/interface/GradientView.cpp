/*
 * Paints the gradient view from its two optional colours and lets interface files set them by key.
 * Either colour can also be cleared through its setter, which stops painting.
 */
#include "Kykit2/interface/GradientView.h"

#include "platform/uikit/interface/InterfaceValue.h"
#include "platform/uikit/interface/UIGraphics.h"

namespace kykit {

using namespace uikit;

std::shared_ptr<GradientView> GradientView::make(CGRect frame)
{
    return std::make_shared<GradientView>(Private{}, frame);
}

GradientView::GradientView(Private, CGRect frame) : UIView(Private{}, frame) {}

void GradientView::draw(CGRect)
{
    CGContext* context = UIGraphicsGetCurrentContext();
    // With a colour missing, or no current context outside a drawing pass, the view stays
    // unpainted.
    if (!m_beginColor || !m_endColor || !context)
        return;
    CGGradient gradient{{*m_beginColor, *m_endColor}, {}};
    // Runs from y 0 to the bounds height at x 0, so the colour changes only from top to bottom.
    context->drawLinearGradient(gradient, {0, 0}, {0, bounds().height}, CGGradientDrawingOptions::drawsAfterEndLocation);
}

bool GradientView::setValueForKey(const nlohmann::json& value, std::string_view key)
{
    if (key != "beginColor" && key != "endColor")
        return false;
    auto color = InterfaceValue::color(value);
    if (!color)
        return false;
    (key == "beginColor" ? m_beginColor : m_endColor) = *color;
    return true;
}

} // namespace kykit
