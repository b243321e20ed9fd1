#pragma once
// The open two-segment outline of a triangle: a "<" or ">" mark (or one turned up or down),
// stroked in its colour and never filled. With a right angle, the tip is pulled towards the base
// until the legs meet at 90 degrees; a tip already closer to the base stays where it is. Example:
// 12 × 21 pointing left with line width 1 gives (11, 1), (1.5, 10.5), (11, 20). Main thread only.

#include "Kykit2/interface/Triangle.h"

namespace kykit {

class Chevron : public Triangle {
public:
    Chevron(double width, double height, TriangleDirection direction, uikit::UIColor color, double lineWidth,
        bool isRightAngle);

    virtual bool isRightAngle() const { return m_isRightAngle; }
    virtual void setIsRightAngle(bool rightAngle) { m_isRightAngle = rightAngle; }
    void updatePoints() override;
    // Moves the tip when isRightAngle is set; nothing otherwise.
    virtual void applyRightAngle();

private:
    bool m_isRightAngle;
};

} // namespace kykit
