#pragma once
// The geometry values image recipes are built from: points, sizes, rectangles and 2-D affine
// transforms in double precision, in Core Image's coordinate space (origin lower left, y up).
// Plain copyable values.
//
// A rectangle may be infinite (the extent of a constant colour); `CGRect::infinite()` is that
// rectangle, and every operation below keeps it infinite where the result has no bound.

#include <cmath>
#include <limits>

namespace coreimage {

struct CGPoint {
    double x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    double width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    double x = 0, y = 0, width = 0, height = 0;

    static constexpr double kInfiniteSize = std::numeric_limits<double>::max();
    static constexpr double kInfiniteOrigin = -kInfiniteSize / 2;
    static constexpr CGRect infinite() { return {kInfiniteOrigin, kInfiniteOrigin, kInfiniteSize, kInfiniteSize}; }
    static constexpr CGRect null() { return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0, 0}; }

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }
    CGSize size() const { return {width, height}; }
    CGPoint origin() const { return {x, y}; }

    bool isInfinite() const { return width >= kInfiniteSize * 0.5 || height >= kInfiniteSize * 0.5; }
    bool isNull() const { return std::isinf(x) && x > 0; }
    // Null, or with no area.
    bool isEmpty() const { return isNull() || !(width > 0) || !(height > 0); }

    CGRect intersection(const CGRect& other) const;
    CGRect unionWith(const CGRect& other) const;
    CGRect offsetBy(double dx, double dy) const;
    // The smallest rectangle of whole numbers holding this one.
    CGRect integral() const;
    bool contains(const CGRect& other) const;

    bool operator==(const CGRect&) const = default;
};

// The platform's row-vector form: a point (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
struct CGAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr CGAffineTransform identity() { return {}; }
    static constexpr CGAffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr CGAffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise in a y-up space; the quarter turns have exact zeros and ones.
    static CGAffineTransform rotation(double radians);

    // This transform followed by `then`.
    CGAffineTransform concatenating(const CGAffineTransform& then) const;
    // The inverse; the receiver itself when it cannot be inverted (as the platform does).
    CGAffineTransform inverted() const;

    CGPoint apply(CGPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed rectangle (infinite stays infinite).
    CGRect apply(const CGRect& r) const;

    bool isIdentity() const { return *this == identity(); }
    bool operator==(const CGAffineTransform&) const = default;
};

// The eight picture orientations, with the platform's values.
enum class CGImagePropertyOrientation : unsigned {
    up = 1,
    upMirrored = 2,
    down = 3,
    downMirrored = 4,
    leftMirrored = 5,
    right = 6,
    rightMirrored = 7,
    left = 8,
};

} // namespace coreimage
