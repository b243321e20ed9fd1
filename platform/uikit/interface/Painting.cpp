/*
 * Turns the interface's paths, images and views into QPainter calls. paintView paints one view in
 * its bounds space in a fixed order: background, then a clip from clipsToBounds and the layer
 * mask, then the view's own contents through a pushed CGContext, then optionally each visible
 * subview recursively with its opacity and transform, and last, outside the clip, the border.
 * paintImage draws an image's pixel buffer, recolouring template images.
 */
#include "platform/uikit/interface/Painting.h"

#include "platform/uikit/interface/UIGraphics.h"
#include "platform/uikit/interface/UIView.h"
#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/uikit/interface/detail/ViewAccess.h"

namespace uikit {

using detail::ViewAccess;
using detail::qColor;

QPainterPath qPainterPath(const UIBezierPath& path)
{
    QPainterPath result;
    for (const auto& e : path.elements()) {
        const auto& p = e.points;
        switch (e.type) {
        // Elements map one to one; a curve's points are its two control points and then its end,
        // the order cubicTo takes.
        case UIBezierPath::ElementType::moveTo: result.moveTo(p[0].x, p[0].y); break;
        case UIBezierPath::ElementType::lineTo: result.lineTo(p[0].x, p[0].y); break;
        case UIBezierPath::ElementType::curveTo: result.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
        case UIBezierPath::ElementType::closeSubpath: result.closeSubpath(); break;
        }
    }
    // Even-odd maps to Qt's odd-even fill; anything else fills by winding.
    result.setFillRule(path.usesEvenOddFillRule() ? Qt::OddEvenFill : Qt::WindingFill);
    return result;
}

void paintImage(QPainter& painter, const UIImage& image, const QRectF& rect, const UIColor* tint)
{
    // The image's own pixels, read in place.
    const QImage pixels(image.pixels().data(), image.pixelWidth(), image.pixelHeight(), image.pixelWidth() * 4,
        QImage::Format_ARGB32_Premultiplied);
    // The buffer above is read as packed premultiplied ARGB rows of width times 4 bytes; the
    // source rectangle covers all of it, so the whole image is scaled into rect.
    const QRectF source(0, 0, image.pixelWidth(), image.pixelHeight());
    // save and restore keep the smooth-scaling hint from reaching the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (tint && image.renderingMode() == UIImage::RenderingMode::alwaysTemplate) {
        // The tint fills a fresh image, then DestinationIn keeps it only where the image has
        // alpha, scaled by that alpha; the image's own colours are dropped.
        QImage tinted(image.pixelWidth(), image.pixelHeight(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(qColor(*tint));
        QPainter mask(&tinted);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask.drawImage(0, 0, pixels);
        // The mask painter is ended before the tinted image is drawn.
        mask.end();
        painter.drawImage(rect, tinted, source);
    } else {
        painter.drawImage(rect, pixels, source);
    }
    painter.restore();
}

namespace {

// The rectangle comes from the bounds origin and the shown size, so painting follows the state the
// view shows.
QRectF boundsRect(const UIView& view)
{
    const auto& shown = ViewAccess::shown(view);
    const CGPoint origin = ViewAccess::boundsOrigin(view);
    return QRectF(origin.x, origin.y, shown.size.width, shown.size.height);
}

QPainterPath outlinePath(const UIView& view)
{
    const QRectF b = boundsRect(view);
    // The radius is capped at half the shorter side, e.g. radius 30 on a 40 by 100 view becomes
    // 20.
    const double radius = std::min(view.layer().cornerRadius(), std::min(b.width(), b.height()) / 2);
    QPainterPath path;
    if (radius <= 0) {
        path.addRect(b);
        return path;
    }
    path.addRoundedRect(b, radius, radius);
    return path;
}

} // namespace

void paintView(QPainter& painter, UIView& view, PaintSubviews subviews)
{
    const auto& shown = ViewAccess::shown(view);
    const QRectF bounds = boundsRect(view);
    const bool rounded = view.layer().cornerRadius() > 0;
    // Antialiasing is set only for rounded views, so square edges keep whole-pixel fills.
    if (rounded)
        painter.setRenderHint(QPainter::Antialiasing);
    // A transparent background paints nothing.
    if (shown.background.alpha > 0) {
        if (rounded)
            painter.fillPath(outlinePath(view), qColor(shown.background));
        else
            // Out to whole pixels, as the widget's own edges are: a half-point hairline fills its pixel.
            painter.fillRect(bounds.toAlignedRect(), qColor(shown.background));
    }
    painter.save();
    if (view.clipsToBounds())
        painter.setClipPath(outlinePath(view), Qt::IntersectClip);
    if (auto mask = view.layer().mask())
        painter.setClipPath(qPainterPath(mask->path), Qt::IntersectClip);
    {
        // Pushing the context lets drawing code that uses the current graphics context reach this
        // painter; it is popped before the scope ends.
        CGContext context(PainterHandle{&painter});
        UIGraphicsPushContext(context);
        ViewAccess::drawContents(view, context);
        UIGraphicsPopContext();
    }
    if (subviews == PaintSubviews::yes) {
        for (const auto& subview : view.subviews()) {
            const auto& s = ViewAccess::shown(*subview);
            // The subview's alpha is multiplied by its layer opacity, and the painter's opacity
            // below compounds that with each ancestor's; e.g. 0.5 under a 0.5 parent paints at
            // 0.25.
            const double opacity = s.alpha * subview->layer().opacity();
            if (subview->isHidden() || opacity <= 0)
                continue;
            painter.save();
            painter.setOpacity(painter.opacity() * opacity);
            // The painter moves to the subview's center, applies its transform there so it turns
            // about its center, then moves back by half its size and its bounds origin.
            painter.translate(s.center.x, s.center.y);
            painter.setTransform(qTransform(s.transform), true);
            const CGPoint origin = ViewAccess::boundsOrigin(*subview);
            painter.translate(-s.size.width / 2 - origin.x, -s.size.height / 2 - origin.y);
            paintView(painter, *subview, PaintSubviews::yes);
            painter.restore();
        }
    }
    // The clip is dropped before the border, so neither clipsToBounds nor the mask cuts it.
    painter.restore();
    if (const double width = view.layer().borderWidth(); width > 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // The border is stroked on a rectangle inset by half its width so the whole stroke lies
        // inside the bounds; the radius shrinks by the same half width, e.g. radius 10 with width
        // 4 strokes at 8.
        const double radius = std::max(0.0, std::min(view.layer().cornerRadius(), std::min(bounds.width(), bounds.height()) / 2) - width / 2);
        const QRectF inner = bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2);
        QPainterPath border;
        if (radius > 0)
            border.addRoundedRect(inner, radius, radius);
        else
            border.addRect(inner);
        painter.strokePath(border, QPen(qColor(view.layer().borderColor()), width));
        painter.restore();
    }
}

} // namespace uikit
