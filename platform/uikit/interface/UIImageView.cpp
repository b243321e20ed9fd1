/*
 * Image view: the factory sizes the frame from the image. setImage redraws on every new image but
 * invalidates the intrinsic size only when the image's size changes. Drawing places the image by
 * contentRect, clipped to the bounds, with the tint colour applied to template images.
 */
#include "platform/uikit/interface/UIImageView.h"

#include "platform/uikit/interface/Painting.h"

namespace uikit {

std::shared_ptr<UIImageView> UIImageView::make(UIImagePtr image)
{
    // The frame takes the image's size in points; with no image the frame is empty.
    auto view = std::make_shared<UIImageView>(Private{}, image ? CGRect{0, 0, image->width(), image->height()} : CGRect{});
    view->setImage(std::move(image));
    return view;
}

std::shared_ptr<UIImageView> UIImageView::make(CGRect frame)
{
    return std::make_shared<UIImageView>(Private{}, frame);
}

UIImageView::UIImageView(Private, CGRect frame) : UIView(Private{}, frame)
{
    setUserInteractionEnabled(false);
}

void UIImageView::setImage(UIImagePtr image)
{
    // The same image pointer again is a no-op, avoiding a redraw.
    if (image == m_image)
        return;
    // A swap between two 20×20 images only redraws; a change to or from null, or of either
    // dimension, also invalidates the layout size.
    const bool sizeChanged = !image || !m_image || image->width() != m_image->width() || image->height() != m_image->height();
    m_image = std::move(image);
    setNeedsDisplay();
    if (sizeChanged)
        invalidateIntrinsicContentSize();
}

CGSize UIImageView::intrinsicContentSize() const
{
    if (!m_image)
        return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
    return {m_image->width(), m_image->height()};
}

void UIImageView::drawContents(CGContext& context)
{
    // The base view draws first, so the image lies over its background.
    UIView::drawContents(context);
    if (!m_image)
        return;
    const CGRect target = contentRect(contentMode(), {m_image->width(), m_image->height()}, bounds());
    auto& painter = painterOf(context);
    // Save and restore keep the clip from leaking into later drawing in the same context.
    painter.save();
    // Aspect fill and the placing modes never draw outside the view's own bounds.
    const CGRect b = bounds();
    painter.setClipRect(QRectF(b.x, b.y, b.width, b.height), Qt::IntersectClip);
    const UIColor tint = tintColor();
    paintImage(painter, *m_image, QRectF(target.x, target.y, target.width, target.height), &tint);
    painter.restore();
}

} // namespace uikit
