#pragma once
// A path of lines and curves in points (origin top left, y down), with the line settings it is
// stroked with. A plain copyable value; it draws into the current graphics context
// (UIGraphics.h), so `fill`, `stroke` and `addClip` belong to the thread that owns that context.
//
// Rounded corners and ovals are kept as cubic curves (a quarter turn each).

#include <vector>

#include "platform/uikit/interface/UIGeometry.h"

namespace uikit {

enum class CGLineCap { butt, round, square };
enum class CGLineJoin { miter, round, bevel };

class UIBezierPath {
public:
    enum class ElementType { moveTo, lineTo, curveTo, closeSubpath };
    // moveTo and lineTo use points[0]; curveTo: control 1, control 2, end.
    struct Element {
        ElementType type;
        CGPoint points[3];
    };

    UIBezierPath() = default;
    static UIBezierPath rect(const CGRect& rect);
    static UIBezierPath ovalIn(const CGRect& rect);
    static UIBezierPath roundedRect(const CGRect& rect, double cornerRadius);
    // Rounds only the given corners; the radius is the radii's width, at most half the shorter side.
    static UIBezierPath roundedRect(const CGRect& rect, UIRectCorner corners, CGSize cornerRadii);

    void move(CGPoint point);
    void addLine(CGPoint point);
    void close();

    bool isEmpty() const { return m_elements.empty(); }
    const std::vector<Element>& elements() const { return m_elements; }
    // Whether the point is inside the filled area under the path's fill rule.
    bool contains(CGPoint point) const;

    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    void setLineCapStyle(CGLineCap cap) { m_cap = cap; }
    void setLineJoinStyle(CGLineJoin join) { m_join = join; }
    bool usesEvenOddFillRule() const { return m_evenOdd; }

    // In the current context, with its fill or stroke colour; nothing without a context.
    void fill() const;
    void stroke() const;
    // Intersects the current context's clip with the path's area.
    void addClip() const;

private:
    void addCurve(CGPoint end, CGPoint control1, CGPoint control2);
    // Joins the current point (if any) to the arc's start with a line. The arc turns clockwise on
    // screen (y down), from the start angle up to the end angle.
    void addArc(CGPoint center, double radius, double startAngle, double endAngle);
    std::vector<Element> m_elements;
    double m_lineWidth = 1;
    CGLineCap m_cap = CGLineCap::butt;
    CGLineJoin m_join = CGLineJoin::miter;
    bool m_evenOdd = false;
};

} // namespace uikit
