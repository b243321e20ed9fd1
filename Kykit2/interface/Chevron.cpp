/*
 * Builds the open chevron outline on top of the triangle's three points. After the base computes
 * them, the tip (the second point) may be pulled towards the first point, so that the legs meet at
 * no more than a right angle along the axis the chevron points on.
 */
#include "Kykit2/interface/Chevron.h"

#include <algorithm>
#include <cmath>

namespace kykit {

Chevron::Chevron(double width, double height, TriangleDirection direction, uikit::UIColor color, double lineWidth,
    bool isRightAngle)
    : Triangle(width, height, direction), m_isRightAngle(isRightAngle)
{
    // Recomputes the points with the line width (and the right angle, which the base could not see).
    setStroke(lineWidth, color);
    // Leaves the outline open, so only the two legs are stroked and there is no closing side back
    // to the start.
    setClosePath(false);
}

void Chevron::updatePoints()
{
    // The base computes all the points first; the right-angle step only adjusts the tip
    // afterwards.
    Triangle::updatePoints();
    if (isRightAngle())
        applyRightAngle();
}

void Chevron::applyRightAngle()
{
    // Needs at least the first two points: the first is the outer end of a leg, and the second is
    // the tip.
    if (!isRightAngle() || !points() || points()->size() < 2)
        return;
    auto list = *points();
    const uikit::CGPoint base = list[0];
    uikit::CGPoint& tip = list[1];
    const double dx = std::abs(tip.x - base.x);
    const double dy = std::abs(tip.y - base.y);
    // For left, with the first point at (11, 1) and the tip at y 10.5, dy is 9.5, so the tip's x
    // becomes at least 11 − 9.5 = 1.5. Equal x and y offsets give each leg 45 degrees.
    switch (direction()) {
    case TriangleDirection::up:
        tip.y = std::max(tip.y, base.y - dx);
        break;
    case TriangleDirection::down:
        tip.y = std::min(tip.y, base.y + dx);
        break;
    case TriangleDirection::left:
        tip.x = std::max(tip.x, base.x - dy);
        break;
    case TriangleDirection::right:
        tip.x = std::min(tip.x, base.x + dy);
        break;
    }
    // The points were edited in a copy, so they reach the chevron only when written back here.
    setPoints(std::move(list));
}

} // namespace kykit
