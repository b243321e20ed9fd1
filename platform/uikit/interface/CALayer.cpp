/*
 * Stores the layer's drawing values and passes each change to the owning view. Most setters clamp
 * their value and call changed, which asks the view to redraw. masksToBounds is kept by the view
 * itself as clipsToBounds, and a rasterising change goes to the view through paintsSubviewsChanged
 * instead. outline turns the radius and the masked corners into the path for the background and
 * the clipping.
 */
#include "platform/uikit/interface/CALayer.h"

#include "platform/uikit/interface/UIView.h"

namespace uikit {

CGRect CALayer::bounds() const
{
    return m_view.bounds();
}

void CALayer::setCornerRadius(double radius)
{
    // A negative radius is stored as 0, which gives a square outline.
    m_cornerRadius = std::max(0.0, radius);
    changed();
}

void CALayer::setMaskedCorners(CACornerMask corners)
{
    m_maskedCorners = corners;
    changed();
}

void CALayer::setBorderWidth(double width)
{
    m_borderWidth = std::max(0.0, width);
    changed();
}

void CALayer::setBorderColor(UIColor color)
{
    m_borderColor = color;
    changed();
}

void CALayer::setMasksToBounds(bool masks)
{
    m_view.setClipsToBounds(masks);
}

void CALayer::setOpacity(double opacity)
{
    // Opacity is held within 0 to 1; for example, 1.5 is stored as 1 and -0.2 as 0.
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    changed();
}

void CALayer::setMask(std::shared_ptr<CAShapeLayer> mask)
{
    m_mask = std::move(mask);
    changed();
}

void CALayer::setShouldRasterize(bool rasterize)
{
    // Only a real change notifies the view, so setting the same value again costs nothing.
    if (m_shouldRasterize == rasterize)
        return;
    m_shouldRasterize = rasterize;
    m_view.paintsSubviewsChanged();
}

UIBezierPath CALayer::outline() const
{
    const CGRect b = bounds();
    if (m_cornerRadius <= 0)
        return UIBezierPath::rect(b);
    // Each CACornerMask bit maps to its UIRectCorner, with MinY as the top because y runs down.
    // For example, a mask of only the two MinY corners rounds the top left and top right and
    // leaves the bottom square.
    UIRectCorner corners{};
    if (has(m_maskedCorners, CACornerMask::layerMinXMinYCorner))
        corners = corners | UIRectCorner::topLeft;
    if (has(m_maskedCorners, CACornerMask::layerMaxXMinYCorner))
        corners = corners | UIRectCorner::topRight;
    if (has(m_maskedCorners, CACornerMask::layerMinXMaxYCorner))
        corners = corners | UIRectCorner::bottomLeft;
    if (has(m_maskedCorners, CACornerMask::layerMaxXMaxYCorner))
        corners = corners | UIRectCorner::bottomRight;
    return UIBezierPath::roundedRect(b, corners, {m_cornerRadius, m_cornerRadius});
}

void CALayer::changed()
{
    m_view.viewChanged();
}

} // namespace uikit
