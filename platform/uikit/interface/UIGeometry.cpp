/*
 * Computes where content of a given natural size sits inside a view's bounds for each content
 * mode. The stretching modes return the bounds. The two aspect modes scale uniformly and centre
 * the result. Every other mode keeps the natural size: it starts centred on both axes and then
 * pins one or two edges.
 */
#include "platform/uikit/interface/UIGeometry.h"

namespace uikit {

CGRect contentRect(UIViewContentMode mode, CGSize size, const CGRect& bounds)
{
    switch (mode) {
    case UIViewContentMode::scaleToFill:
    case UIViewContentMode::redraw:
        return bounds;
    case UIViewContentMode::scaleAspectFit:
    case UIViewContentMode::scaleAspectFill: {
        // Written as !(x > 0) so that zero, negative and NaN sizes all fall back to the bounds
        // instead of dividing by them.
        if (!(size.width > 0) || !(size.height > 0))
            return bounds;
        const double sx = bounds.width / size.width;
        const double sy = bounds.height / size.height;
        // Example: a 200×100 image in 100×100 bounds gives sx 0.5 and sy 1. Fit takes 0.5, giving
        // a 100×50 rectangle at y 25. Fill takes 1, giving 200×100 at x −50, which spills past the
        // bounds.
        const double s = mode == UIViewContentMode::scaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        const double w = size.width * s;
        const double h = size.height * s;
        return {bounds.x + (bounds.width - w) / 2, bounds.y + (bounds.height - h) / 2, w, h};
    }
    default:
        break;
    }
    // Center, and any mode not matched below, keeps this centred origin; the edge modes overwrite
    // one coordinate, the corner modes both.
    double x = bounds.x + (bounds.width - size.width) / 2;
    double y = bounds.y + (bounds.height - size.height) / 2;
    switch (mode) {
    case UIViewContentMode::top: y = bounds.y; break;
    case UIViewContentMode::bottom: y = bounds.maxY() - size.height; break;
    case UIViewContentMode::left: x = bounds.x; break;
    case UIViewContentMode::right: x = bounds.maxX() - size.width; break;
    case UIViewContentMode::topLeft: x = bounds.x; y = bounds.y; break;
    case UIViewContentMode::topRight: x = bounds.maxX() - size.width; y = bounds.y; break;
    case UIViewContentMode::bottomLeft: x = bounds.x; y = bounds.maxY() - size.height; break;
    case UIViewContentMode::bottomRight: x = bounds.maxX() - size.width; y = bounds.maxY() - size.height; break;
    default: break;
    }
    return {x, y, size.width, size.height};
}

} // namespace uikit
