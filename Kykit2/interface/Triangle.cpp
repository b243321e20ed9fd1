/*
 * Computes a triangle's three vertices from its box, its direction and its outline width. This
 * happens at construction and again whenever setStroke() changes the width.
 */
#include "Kykit2/interface/Triangle.h"

namespace kykit {

Triangle::Triangle(double width, double height, TriangleDirection direction) : Shape(width, height), m_direction(direction)
{
    Triangle::updatePoints();
}

void Triangle::updatePoints()
{
    // Example: a 20 × 10 box pointing up with s = 1 gives (1, 9), (10, 1), (19, 9).
    const double s = strokeWidth();
    const double w = width();
    const double h = height();
    switch (direction()) {
    case TriangleDirection::up:
        setPoints(std::vector<uikit::CGPoint>{{s, h - s}, {w / 2, s}, {w - s, h - s}});
        break;
    case TriangleDirection::down:
        setPoints(std::vector<uikit::CGPoint>{{s, s}, {w / 2, h - s}, {w - s, s}});
        break;
    case TriangleDirection::left:
        setPoints(std::vector<uikit::CGPoint>{{w - s, s}, {s, h / 2}, {w - s, h - s}});
        break;
    case TriangleDirection::right:
        setPoints(std::vector<uikit::CGPoint>{{s, s}, {w - s, h / 2}, {s, h - s}});
        break;
    }
}

void Triangle::setStroke(double width, std::optional<uikit::UIColor> color)
{
    // The width must be stored first, since updatePoints() reads it back through strokeWidth().
    Shape::setStroke(width, color);
    // The vertices are inset by the outline width.
    updatePoints();
}

} // namespace kykit
