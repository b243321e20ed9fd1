/*
 * Rectangle and affine-transform arithmetic on doubles. Rectangle operations settle the null and
 * infinite rectangles first and only then work on the edges with min and max. Transforms keep six
 * coefficients, and concatenation maps a point by this transform first, then by the other.
 */
#include "platform/coreimage/CGGeometry.h"

#include <algorithm>

namespace coreimage {

CGRect CGRect::intersection(const CGRect& other) const
{
    // Null wins over everything, the infinite rectangle included, so null is tested before
    // infinity.
    if (isNull() || other.isNull())
        return null();
    if (isInfinite())
        return other;
    if (other.isInfinite())
        return *this;
    double x0 = std::max(minX(), other.minX());
    double y0 = std::max(minY(), other.minY());
    double x1 = std::min(maxX(), other.maxX());
    double y1 = std::min(maxY(), other.maxY());
    // Disjoint rectangles give null, but touching ones do not: {0,0,10,10} and {10,0,5,5} give the
    // zero-width {10,0,0,5}.
    if (x1 < x0 || y1 < y0)
        return null();
    return {x0, y0, x1 - x0, y1 - y0};
}

CGRect CGRect::unionWith(const CGRect& other) const
{
    // Null is the identity of a union; because it is tested first, null with infinite gives
    // infinite.
    if (isNull())
        return other;
    if (other.isNull())
        return *this;
    if (isInfinite() || other.isInfinite())
        return infinite();
    double x0 = std::min(minX(), other.minX());
    double y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX());
    double y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

CGRect CGRect::offsetBy(double dx, double dy) const
{
    if (isNull() || isInfinite())
        return *this;
    return {x + dx, y + dy, width, height};
}

CGRect CGRect::integral() const
{
    if (isNull() || isInfinite())
        return *this;
    // A tolerance keeps a value like 377.99999999994 from growing a whole pixel.
    constexpr double eps = 1e-6;
    // Edges move outward to whole numbers: {0.5,1.2,2,3} spans x 0.5 to 2.5 and y 1.2 to 4.2, so
    // it becomes {0,1,3,4}.
    double x0 = std::floor(minX() + eps), y0 = std::floor(minY() + eps);
    double x1 = std::ceil(maxX() - eps), y1 = std::ceil(maxY() - eps);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

bool CGRect::contains(const CGRect& other) const
{
    // Every rectangle contains null, null too, and the infinite one contains everything, itself
    // included.
    if (other.isNull())
        return true;
    if (isInfinite())
        return true;
    if (isNull() || other.isInfinite())
        return false;
    return other.minX() >= minX() && other.minY() >= minY() && other.maxX() <= maxX() && other.maxY() <= maxY();
}

CGAffineTransform CGAffineTransform::rotation(double radians)
{
    double s = std::sin(radians), co = std::cos(radians);
    // Snaps values within 1e-12 of 0 or ±1, so a quarter turn gives exactly {0,1,-1,0} rather than
    // a cosine of about 6e-17.
    auto clean = [](double v) {
        if (std::fabs(v) < 1e-12)
            return 0.0;
        if (std::fabs(std::fabs(v) - 1) < 1e-12)
            return std::copysign(1.0, v);
        return v;
    };
    s = clean(s);
    co = clean(co);
    return {co, s, -s, co, 0, 0};
}

CGAffineTransform CGAffineTransform::concatenating(const CGAffineTransform& t) const
{
    // Translating by (5,0) and then scaling by 2 gives tx 5 × 2 = 10.
    return {
        a * t.a + b * t.c,
        a * t.b + b * t.d,
        c * t.a + d * t.c,
        c * t.b + d * t.d,
        tx * t.a + ty * t.c + t.tx,
        tx * t.b + ty * t.d + t.ty,
    };
}

CGAffineTransform CGAffineTransform::inverted() const
{
    double det = a * d - b * c;
    // A zero or non-finite determinant has no inverse, so the transform comes back unchanged.
    if (det == 0 || !std::isfinite(det))
        return *this;
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

CGRect CGAffineTransform::apply(const CGRect& r) const
{
    if (r.isNull() || r.isInfinite())
        return r;
    // All four corners are mapped because a rotation or shear can make any of them extreme; a
    // 10×10 square turned 45° gives a box about 14.14 wide.
    CGPoint p[4] = {apply(CGPoint {r.minX(), r.minY()}), apply(CGPoint {r.maxX(), r.minY()}),
        apply(CGPoint {r.minX(), r.maxY()}), apply(CGPoint {r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace coreimage
