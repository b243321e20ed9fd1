#pragma once
// An isosceles triangle pointing up, down, left or right inside its box. Its vertices are inset
// by the whole outline width on every side except at the tip, which lies on the box's centre
// line; they are computed at creation, at setStroke and at updatePoints, and at no other time
// (changing the direction alone keeps the old points). Main thread only.

#include "Kykit2/interface/Shape.h"

namespace kykit {

enum class TriangleDirection { up, down, left, right };

class Triangle : public Shape {
public:
    // Subclasses computing their own points must call updatePoints() again after construction:
    // during the base constructor only this class's version can run.
    Triangle(double width, double height, TriangleDirection direction);

    virtual TriangleDirection direction() const { return m_direction; }
    virtual void setDirection(TriangleDirection direction) { m_direction = direction; }
    // Point 1, the tip, point 3.
    virtual void updatePoints();
    void setStroke(double width, std::optional<uikit::UIColor> color) override;

private:
    TriangleDirection m_direction;
};

} // namespace kykit
