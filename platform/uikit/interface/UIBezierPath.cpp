/*
 * Keeps a path as a list of move, line, cubic curve and close elements, and hands it to the
 * current graphics context to fill, stroke or clip. Ovals and arcs become cubic curves of at most
 * a quarter turn, with handles worked out from the angle. The rectangle factories run clockwise on
 * screen from the top left. Hit tests use the Qt path built from the same elements.
 */
#include "platform/uikit/interface/UIBezierPath.h"

#include <cmath>
#include <numbers>

#include <QPainter>

#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/UIGraphics.h"

namespace uikit {

namespace {

// Angles are in radians with y down, so 0 lies to the right of the centre and pi/2 below it.
CGPoint onCircle(CGPoint center, double radius, double angle)
{
    return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
}

} // namespace

UIBezierPath UIBezierPath::rect(const CGRect& r)
{
    UIBezierPath path;
    path.move({r.x, r.y});
    path.addLine({r.maxX(), r.y});
    path.addLine({r.maxX(), r.maxY()});
    path.addLine({r.x, r.maxY()});
    path.close();
    return path;
}

UIBezierPath UIBezierPath::ovalIn(const CGRect& r)
{
    UIBezierPath path;
    const CGPoint c{r.midX(), r.midY()};
    const double rx = r.width / 2;
    const double ry = r.height / 2;
    // Four quarter ellipses, each a cubic with the usual 0.5523 handle length.
    constexpr double k = 0.5522847498;
    path.move({c.x + rx, c.y});
    // For a 100 by 60 rect, rx is 50 and ry is 30, so this quarter runs from the right end down to
    // the bottom, with handles 16.57 below the start and 27.61 right of the end.
    path.addCurve({c.x, c.y + ry}, {c.x + rx, c.y + k * ry}, {c.x + k * rx, c.y + ry});
    path.addCurve({c.x - rx, c.y}, {c.x - k * rx, c.y + ry}, {c.x - rx, c.y + k * ry});
    path.addCurve({c.x, c.y - ry}, {c.x - rx, c.y - k * ry}, {c.x - k * rx, c.y - ry});
    path.addCurve({c.x + rx, c.y}, {c.x + k * rx, c.y - ry}, {c.x + rx, c.y - k * ry});
    path.close();
    return path;
}

UIBezierPath UIBezierPath::roundedRect(const CGRect& r, double cornerRadius)
{
    return roundedRect(r, UIRectCorner::allCorners, {cornerRadius, cornerRadius});
}

UIBezierPath UIBezierPath::roundedRect(const CGRect& r, UIRectCorner corners, CGSize cornerRadii)
{
    // Only the radii's width counts. A 100 by 40 rect asked for 30 gets 20, so the arcs on each
    // short side meet at its middle.
    const double radius = std::clamp(cornerRadii.width, 0.0, std::min(r.width, r.height) / 2);
    auto radiusAt = [&](UIRectCorner corner) { return has(corners, corner) ? radius : 0.0; };
    constexpr double pi = std::numbers::pi;
    UIBezierPath path;
    const double tl = radiusAt(UIRectCorner::topLeft), tr = radiusAt(UIRectCorner::topRight);
    const double br = radiusAt(UIRectCorner::bottomRight), bl = radiusAt(UIRectCorner::bottomLeft);
    // Starts just past the top-left corner and goes clockwise; each addArc begins where the line
    // before it ended, so the line it adds to its start has no length.
    path.move({r.x + tl, r.y});
    path.addLine({r.maxX() - tr, r.y});
    if (tr > 0)
        path.addArc({r.maxX() - tr, r.y + tr}, tr, -pi / 2, 0);
    path.addLine({r.maxX(), r.maxY() - br});
    if (br > 0)
        path.addArc({r.maxX() - br, r.maxY() - br}, br, 0, pi / 2);
    path.addLine({r.x + bl, r.maxY()});
    if (bl > 0)
        path.addArc({r.x + bl, r.maxY() - bl}, bl, pi / 2, pi);
    path.addLine({r.x, r.y + tl});
    if (tl > 0)
        path.addArc({r.x + tl, r.y + tl}, tl, pi, 3 * pi / 2);
    path.close();
    return path;
}

void UIBezierPath::move(CGPoint point)
{
    m_elements.push_back({ElementType::moveTo, {point, {}, {}}});
}

void UIBezierPath::addLine(CGPoint point)
{
    m_elements.push_back({ElementType::lineTo, {point, {}, {}}});
}

void UIBezierPath::addCurve(CGPoint end, CGPoint control1, CGPoint control2)
{
    // Stored as control 1, control 2, end, the order Element documents, even though the parameters
    // take the end first.
    m_elements.push_back({ElementType::curveTo, {control1, control2, end}});
}

void UIBezierPath::addArc(CGPoint center, double radius, double startAngle, double endAngle)
{
    constexpr double twoPi = 2 * std::numbers::pi;
    double sweep = endAngle - startAngle;
    // Clockwise on screen is increasing angle; a full turn or more draws one circle.
    if (sweep < 0)
        sweep = std::fmod(sweep, twoPi) + twoPi;
    sweep = std::min(sweep, twoPi);
    const CGPoint start = onCircle(center, radius, startAngle);
    if (m_elements.empty() || m_elements.back().type == ElementType::closeSubpath)
        move(start);
    else
        addLine(start);
    // One segment per quarter turn or part of one; the epsilon keeps an exact quarter from
    // counting as two. A zero sweep still adds one curve of no length.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / segments;
    // For a quarter turn this is 4/3 tan(pi/8), about 0.5523, the same handle as in ovalIn.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double angle = startAngle;
    for (int i = 0; i < segments; ++i) {
        const double next = angle + step;
        const CGPoint p0 = onCircle(center, radius, angle);
        const CGPoint p3 = onCircle(center, radius, next);
        // Handles lie along the tangent (-sin, cos), k times the radius forward from the start and
        // back from the end.
        const CGPoint c1{p0.x - k * radius * std::sin(angle), p0.y + k * radius * std::cos(angle)};
        const CGPoint c2{p3.x + k * radius * std::sin(next), p3.y - k * radius * std::cos(next)};
        addCurve(p3, c1, c2);
        angle = next;
    }
}

void UIBezierPath::close()
{
    m_elements.push_back({ElementType::closeSubpath, {}});
}

bool UIBezierPath::contains(CGPoint point) const
{
    return qPainterPath(*this).contains(QPointF(point.x, point.y));
}

void UIBezierPath::fill() const
{
    if (auto* context = UIGraphicsGetCurrentContext()) {
        context->addPath(*this);
        context->fillPath(m_evenOdd ? CGPathFillRule::evenOdd : CGPathFillRule::winding);
    }
}

void UIBezierPath::stroke() const
{
    if (auto* context = UIGraphicsGetCurrentContext()) {
        // Save and restore keep this path's width, cap and join out of later drawing in the same
        // context.
        context->saveGState();
        context->setLineWidth(m_lineWidth);
        context->setLineCap(m_cap);
        context->setLineJoin(m_join);
        context->addPath(*this);
        context->strokePath();
        context->restoreGState();
    }
}

void UIBezierPath::addClip() const
{
    // Unlike stroke, this saves no state, so removing the clip again is up to the caller's own
    // save and restore.
    if (auto* context = UIGraphicsGetCurrentContext()) {
        context->addPath(*this);
        context->clip(m_evenOdd ? CGPathFillRule::evenOdd : CGPathFillRule::winding);
    }
}

} // namespace uikit
