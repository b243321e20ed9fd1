/*
 * Paints a UIView into its Qt widget and routes pointer input to the window's event router.
 * paintEvent multiplies the opacity of the view and all its ancestors. It then moves the painter
 * from the widget's top-left into the view's bounds, through the shown centre and transform, and
 * draws either directly or from a cached raster image that contentChanged invalidates. updateMask
 * gives the widget a Qt mask for rounded clipping or a layer mask, so its child widgets are cut to
 * that shape. Pointer events that the router takes never reach QWidget's own handling.
 */
#include "platform/uikit/interface/ViewWidget.h"

#include <cmath>

#include <QEvent>
#include <QPainter>

#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/UIView.h"
#include "platform/uikit/interface/detail/EventRouter.h"
#include "platform/uikit/interface/detail/ViewAccess.h"

namespace uikit {

using detail::EventRouter;
using detail::ViewAccess;

ViewWidget::ViewWidget(UIView* view, QWidget* parent) : QWidget(parent), m_view(view)
{
    // Without this attribute Qt sends the widget no touch events, so the router would never see
    // the touch cases below.
    setAttribute(Qt::WA_AcceptTouchEvents);
}

void ViewWidget::paintEvent(QPaintEvent*)
{
    // The view may have gone first and been forgotten; the widget then paints nothing.
    if (!m_view)
        return;
    UIView& view = *m_view;
    // Each widget paints alone, so the views above it lend it their opacity.
    double opacity = 1;
    // For example, a view with alpha 0.5 inside a superview with alpha 0.5, both layers at opacity
    // 1, paints at 0.25.
    for (const UIView* v = &view; v; v = v->superview().get())
        opacity *= ViewAccess::shown(*v).alpha * v->layer().opacity();
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(opacity);
    const auto& shown = ViewAccess::shown(view);
    const CGPoint origin = ViewAccess::boundsOrigin(view);
    auto superview = view.superview();
    const bool rasterized = view.layer().shouldRasterize();
    if (!superview) {
        // With no superview there is no centre to place against: only the bounds origin shifts the
        // drawing.
        painter.translate(-origin.x, -origin.y);
        if (rasterized)
            paintRasterized(painter, view);
        else
            paintView(painter, view, PaintSubviews::no);
        return;
    }
    const CGPoint superOrigin = ViewAccess::boundsOrigin(*superview);
    // The centre is in the superview's bounds space, so the superview's bounds origin and this
    // widget's place in its parent are taken off. For example, centre (50,40), superview origin
    // (0,10) and widget at (20,10) put the painter at (30,20).
    painter.translate(shown.center.x - superOrigin.x - x(), shown.center.y - superOrigin.y - y());
    const bool turned = !shown.transform.isIdentity();
    if (turned) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Applied while the painter sits at the centre, so the view turns and scales about its
        // centre.
        painter.setTransform(qTransform(shown.transform), true);
    }
    // Back by half the size and by the bounds origin, so bounds coordinates land on the view's
    // drawn rectangle.
    painter.translate(-shown.size.width / 2 - origin.x, -shown.size.height / 2 - origin.y);
    if (rasterized)
        paintRasterized(painter, view);
    else
        paintView(painter, view, view.paintsItsSubviews() ? PaintSubviews::yes : PaintSubviews::no);
}

void ViewWidget::paintRasterized(QPainter& painter, UIView& view)
{
    const auto& shown = ViewAccess::shown(view);
    const CGPoint origin = ViewAccess::boundsOrigin(view);
    const double ratio = devicePixelRatioF();
    // Rounded up so no edge pixel is lost: a width of 10.3 points at ratio 2 needs 21 pixels.
    const QSize pixels(static_cast<int>(std::ceil(shown.size.width * ratio)), static_cast<int>(std::ceil(shown.size.height * ratio)));
    if (pixels.isEmpty())
        return;
    // The image is redrawn when invalidated or when size or ratio differ, but it is reallocated
    // only when the pixel size changes.
    if (!m_rasterValid || m_raster.size() != pixels || m_raster.devicePixelRatio() != ratio) {
        if (m_raster.size() != pixels)
            m_raster = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_raster.setDevicePixelRatio(ratio);
        m_raster.fill(Qt::transparent);
        QPainter into(&m_raster);
        into.translate(-origin.x, -origin.y);
        paintView(into, view, PaintSubviews::yes);
        m_rasterValid = true;
    }
    // Drawn at the bounds origin because the painter has already been moved by minus that origin.
    painter.drawImage(QPointF(origin.x, origin.y), m_raster);
}

void ViewWidget::updateMask()
{
    if (!m_view)
        return;
    const auto& shown = ViewAccess::shown(*m_view);
    const bool rounded = m_view->clipsToBounds() && m_view->layer().cornerRadius() > 0;
    const auto mask = m_view->layer().mask();
    // The mask is cleared when there is nothing to cut, when the view is transformed, or when the
    // view has no superview.
    if ((!rounded && !mask) || !shown.transform.isIdentity() || !m_view->superview()) {
        if (!this->mask().isEmpty())
            clearMask();
        return;
    }
    QPainterPath shape;
    const CGPoint origin = ViewAccess::boundsOrigin(*m_view);
    if (rounded)
        shape = qPainterPath(m_view->layer().outline());
    if (mask) {
        const QPainterPath cut = qPainterPath(mask->path);
        // With both a rounded outline and a mask, the widget keeps only their overlap.
        shape = shape.isEmpty() ? cut : shape.intersected(cut);
    }
    shape.translate(-origin.x, -origin.y);
    // Curves are flattened to a polygon with integer points, since a QRegion holds only whole
    // pixels.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

bool ViewWidget::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        // When the window has no router, or the router declines the event, it goes on to QWidget's
        // normal handling.
        if (auto* router = EventRouter::of(window()); router && router->handle(event)) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace uikit
