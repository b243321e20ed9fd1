#pragma once
// A polyline or polygon through points inside a box (origin top left, y down), with an optional
// fill, an optional outline and a padding. The fill is painted before the outline. Padding p
// shrinks the drawing into the box inset by p on every side: a point (x, y) lands at
// (p + x·(W − 2p)/W, p + y·(H − 2p)/H), and outline widths shrink with it. A box of zero width or
// height, or a shape without points, draws nothing.
//
// Accessors store and return; nothing recomputes the points behind the caller's back (subclasses
// recompute theirs in their own operations). A shape owns its points and colours; main thread.

#include <optional>
#include <vector>

#include "Kykit2/interface/Drawable.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/interface/UIGeometry.h"

namespace kykit {

class Shape : public Drawable {
public:
    static constexpr double defaultStrokeWidth = 1;
    static constexpr uikit::UIColor defaultStrokeColor = uikit::UIColor::black();
    static constexpr uikit::UIColor defaultFillColor = uikit::UIColor::black();

    Shape(double width, double height) : m_width(width), m_height(height) {}

    virtual double width() const { return m_width; }
    virtual void setWidth(double width) { m_width = width; }
    virtual double height() const { return m_height; }
    virtual void setHeight(double height) { m_height = height; }
    virtual const std::optional<std::vector<uikit::CGPoint>>& points() const { return m_points; }
    virtual void setPoints(std::optional<std::vector<uikit::CGPoint>> points) { m_points = std::move(points); }
    virtual bool closePath() const { return m_closePath; }
    virtual void setClosePath(bool close) { m_closePath = close; }
    virtual double strokeWidth() const { return m_strokeWidth; }
    virtual void setStrokeWidth(double width) { m_strokeWidth = width; }
    virtual std::optional<uikit::UIColor> strokeColor() const { return m_strokeColor; }
    virtual void setStrokeColor(std::optional<uikit::UIColor> color) { m_strokeColor = color; }
    virtual std::optional<uikit::UIColor> fillColor() const { return m_fillColor; }
    virtual void setFillColor(std::optional<uikit::UIColor> color) { m_fillColor = color; }
    virtual double padding() const { return m_padding; }
    virtual void setPadding(double padding) { m_padding = padding; }

    // An outline needs both a width above 0 and a colour. Switching it on keeps what is set and
    // fills in the defaults; switching it off clears both.
    virtual bool isStroked() const;
    virtual void setIsStroked(bool stroked);
    virtual bool isFilled() const { return m_fillColor.has_value(); }
    virtual void setIsFilled(bool filled);
    virtual void setStroke(double width, std::optional<uikit::UIColor> color);

    uikit::UIImagePtr renderImage() final;
    void draw() final;

private:
    double m_width;
    double m_height;
    std::optional<std::vector<uikit::CGPoint>> m_points;
    bool m_closePath = true;
    double m_strokeWidth = 0;
    std::optional<uikit::UIColor> m_strokeColor;
    std::optional<uikit::UIColor> m_fillColor;
    double m_padding = 0;
};

} // namespace kykit
