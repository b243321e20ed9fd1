/*
 * Implements the drawing context on a QPainter. Colours and line settings live in State inside
 * Impl and are turned into a pen or a fill colour at each draw, while the transform and the clip
 * live in the painter itself. saveGState pushes State and calls the painter's save together, so
 * restoreGState brings both back in step. The current path is a QPainterPath built by move,
 * addLine and addPath, and it is emptied by fillPath, strokePath and clip(rule). Gradients and raw
 * pixels change painter settings only for their own call and restore them afterwards.
 */
#include "platform/uikit/interface/CGContext.h"

#include <cmath>

#include <QLinearGradient>
#include <QRadialGradient>

#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/detail/QtValues.h"

namespace uikit {

// The settings the painter does not hold for us; the whole struct is copied on each saveGState.
struct CGContext::State {
    UIColor fill = UIColor::black();
    UIColor stroke = UIColor::black();
    double lineWidth = 1;
    CGLineCap cap = CGLineCap::butt;
    CGLineJoin join = CGLineJoin::miter;
};

struct CGContext::Impl {
    PainterHandle handle;
    State state;
    std::vector<State> saved;
    QPainterPath path;

    QPainter& painter() const { return *handle.painter; }

    // The pen is built fresh from the state for each stroke. Each cap and join maps onto Qt's
    // matching style, with butt and miter as the fallbacks.
    QPen pen() const
    {
        QPen pen(detail::qColor(state.stroke), state.lineWidth);
        pen.setCapStyle(state.cap == CGLineCap::round ? Qt::RoundCap : state.cap == CGLineCap::square ? Qt::SquareCap : Qt::FlatCap);
        pen.setJoinStyle(state.join == CGLineJoin::round ? Qt::RoundJoin : state.join == CGLineJoin::bevel ? Qt::BevelJoin : Qt::MiterJoin);
        return pen;
    }

    void fillPath(const QPainterPath& p)
    {
        painter().fillPath(p, detail::qColor(state.fill));
    }

    void strokePath(const QPainterPath& p)
    {
        painter().strokePath(p, pen());
    }

    QGradientStops stops(const CGGradient& gradient) const
    {
        QGradientStops result;
        const auto n = gradient.colors.size();
        for (std::size_t i = 0; i < n; ++i) {
            // Colours without a location are spread evenly by index. For example, three colours
            // with no locations sit at 0, 0.5 and 1, and a single colour sits at 0. Every location
            // is clamped to 0 to 1.
            double at = i < gradient.locations.size() ? gradient.locations[i] : (n > 1 ? double(i) / double(n - 1) : 0.0);
            result.push_back({std::clamp(at, 0.0, 1.0), detail::qColor(gradient.colors[i])});
        }
        return result;
    }
};

namespace {

QRectF qRectF(const CGRect& r)
{
    return QRectF(r.x, r.y, r.width, r.height);
}

// The half-plane on the side of `through` that `toward` points to, as a large polygon.
QPainterPath halfPlane(QPointF through, QPointF toward)
{
    // The polygon's near edge is the line through `through` perpendicular to `toward`, and it
    // reaches far along that line and far in the direction of `toward`. `toward` is not
    // normalised, so its length scales the polygon's extent.
    constexpr double far = 1e6;
    const QPointF along = toward;
    const QPointF across(-along.y(), along.x());
    QPainterPath path;
    path.moveTo(through + across * far);
    path.lineTo(through + across * far + along * far);
    path.lineTo(through - across * far + along * far);
    path.lineTo(through - across * far);
    path.closeSubpath();
    return path;
}

} // namespace

CGContext::CGContext(const PainterHandle& painter) : m_impl(std::make_unique<Impl>())
{
    m_impl->handle = painter;
}

CGContext::~CGContext() = default;

const PainterHandle& CGContext::painterHandle() const
{
    return m_impl->handle;
}

void CGContext::saveGState()
{
    // The state and the painter are saved together, so that a single restore undoes both.
    m_impl->saved.push_back(m_impl->state);
    m_impl->painter().save();
}

void CGContext::restoreGState()
{
    // An unbalanced restore is ignored, so the painter's stack is never popped past what this
    // context pushed.
    if (m_impl->saved.empty())
        return;
    m_impl->state = m_impl->saved.back();
    m_impl->saved.pop_back();
    m_impl->painter().restore();
}

void CGContext::translateBy(double dx, double dy)
{
    m_impl->painter().translate(dx, dy);
}

void CGContext::scaleBy(double sx, double sy)
{
    m_impl->painter().scale(sx, sy);
}

void CGContext::setFillColor(const UIColor& color)
{
    m_impl->state.fill = color;
}

void CGContext::setStrokeColor(const UIColor& color)
{
    m_impl->state.stroke = color;
}

void CGContext::setLineWidth(double width)
{
    m_impl->state.lineWidth = width;
}

void CGContext::setLineCap(CGLineCap cap)
{
    m_impl->state.cap = cap;
}

void CGContext::setLineJoin(CGLineJoin join)
{
    m_impl->state.join = join;
}

void CGContext::beginPath()
{
    // The path is not part of the saved state, so saveGState and restoreGState leave it alone.
    m_impl->path = QPainterPath();
}

void CGContext::move(CGPoint point)
{
    m_impl->path.moveTo(point.x, point.y);
}

void CGContext::addLine(CGPoint point)
{
    m_impl->path.lineTo(point.x, point.y);
}

void CGContext::addPath(const UIBezierPath& path)
{
    m_impl->path.addPath(qPainterPath(path));
}

void CGContext::fillPath(CGPathFillRule rule)
{
    // The fill rule is set on the path itself, because QPainterPath carries the rule with it.
    m_impl->path.setFillRule(rule == CGPathFillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    m_impl->fillPath(m_impl->path);
    // Filling uses up the path, so the next shape starts from an empty path.
    beginPath();
}

void CGContext::strokePath()
{
    m_impl->strokePath(m_impl->path);
    beginPath();
}

void CGContext::clip(CGPathFillRule rule)
{
    m_impl->path.setFillRule(rule == CGPathFillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    auto& painter = m_impl->painter();
    // The first clip replaces the painter's missing clip and later ones intersect with it, so the
    // clip only shrinks until restoreGState.
    painter.setClipPath(m_impl->path, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    beginPath();
}

void CGContext::clip(const CGRect& rect)
{
    auto& painter = m_impl->painter();
    painter.setClipRect(qRectF(rect), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void CGContext::fill(const CGRect& rect)
{
    // Uses the fill colour directly and leaves the current path untouched.
    m_impl->painter().fillRect(qRectF(rect), detail::qColor(m_impl->state.fill));
}

void CGContext::fillEllipse(const CGRect& rect)
{
    // Ellipses are drawn from a temporary path, so the path being built is kept.
    QPainterPath path;
    path.addEllipse(qRectF(rect));
    m_impl->fillPath(path);
}

void CGContext::strokeEllipse(const CGRect& rect)
{
    QPainterPath path;
    path.addEllipse(qRectF(rect));
    m_impl->strokePath(path);
}

void CGContext::drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, CGGradientDrawingOptions options)
{
    auto& painter = m_impl->painter();
    QLinearGradient fill(start.x, start.y, end.x, end.y);
    fill.setStops(m_impl->stops(gradient));
    // Pad spread carries the end colours beyond start and end; the half-plane clips below then cut
    // them off unless the options allow them.
    fill.setSpread(QGradient::PadSpread);
    painter.save();
    // Without the options the colours stop at the two perpendicular lines through start and end.
    const QPointF s(start.x, start.y), e(end.x, end.y);
    const QPointF axis = e - s;
    // For example, with start (0,0) and end (100,0), leaving out drawsBeforeStartLocation keeps x
    // ≥ 0 and leaving out drawsAfterEndLocation keeps x ≤ 100, so only that strip is painted.
    if (!has(options, CGGradientDrawingOptions::drawsBeforeStartLocation))
        painter.setClipPath(halfPlane(s, axis), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    if (!has(options, CGGradientDrawingOptions::drawsAfterEndLocation))
        painter.setClipPath(halfPlane(e, -axis), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    // The painter's window, mapped back through the inverse transform, covers the whole drawable
    // area in current coordinates, so the fill reaches everywhere the clip allows.
    const QRectF everywhere = painter.transform().inverted().mapRect(QRectF(painter.window()));
    painter.fillRect(everywhere, fill);
    painter.restore();
}

void CGContext::draw(const UIImage& image, const CGRect& rect)
{
    paintImage(m_impl->painter(), image, qRectF(rect));
}

void CGContext::drawPixels(const std::uint8_t* bgra, int width, int height, std::size_t bytesPerRow, const CGRect& rect)
{
    // Null pixels or an empty size draw nothing.
    if (!bgra || width <= 0 || height <= 0)
        return;
    // Qt's premultiplied ARGB32 is BGRA in memory; the image only borrows the pixels.
    const QImage image(bgra, width, height, static_cast<qsizetype>(bytesPerRow), QImage::Format_ARGB32_Premultiplied);
    QPainter& painter = m_impl->painter();
    // Smooth scaling is on just for this image, and the previous hint is put back so that later
    // drawing is unaffected.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(qRectF(rect), image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

} // namespace uikit
