#pragma once
// A 2-D affine transform in the platform's row-vector form: a point (x, y) maps to
// (a·x + c·y + tx, b·x + d·y + ty). The movie writer stores it as a video track's display matrix.
// A plain value.

#include <cmath>

namespace avfoundation {

struct CGAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr CGAffineTransform identity() { return {}; }
    // A turn by `radians`, counter-clockwise in a y-up space (a quarter turn: a=0, b=1, c=-1, d=0).
    static CGAffineTransform rotation(double radians)
    {
        double s = std::sin(radians), co = std::cos(radians);
        // Exact zeros and ones for the quarter turns, so their matrices are exact.
        auto clean = [](double v) { return std::fabs(v) < 1e-12 ? 0.0 : (std::fabs(std::fabs(v) - 1) < 1e-12 ? std::copysign(1.0, v) : v); };
        s = clean(s);
        co = clean(co);
        return {co, s, -s, co, 0, 0};
    }
    bool isIdentity() const { return *this == identity(); }
    bool operator==(const CGAffineTransform&) const = default;
};

} // namespace avfoundation
