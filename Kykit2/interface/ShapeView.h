#pragma once
// A view that fills (and, with a line width above 0, outlines) the polygon through up to 21
// points given as fractions of its size: (0, 0) top left, (1, 1) bottom right. A point equal to
// unsetPoint (−99, −99) in both coordinates is skipped wherever it stands; the set points are
// joined in field order. The polygon is drawn over the whole bounds, whatever part of the view a
// repaint covers.
//
// Settings are plain properties an interface file can set by name ("fillColor", "lineWidth",
// "lineColor", "padding", "point1" … "point21" as [x, y]); changing one does not redraw, the
// caller asks for that (setNeedsDisplay). Main thread only.

#include <array>
#include <memory>
#include <optional>

#include "platform/uikit/interface/NSKeyValueCoding.h"
#include "platform/uikit/interface/UIView.h"

namespace kykit {

class ShapeView : public uikit::UIView, public uikit::NSKeyValueCoding {
public:
    static constexpr std::size_t kPointCount = 21;
    static constexpr uikit::CGPoint unsetPoint{-99, -99};

    static std::shared_ptr<ShapeView> make(uikit::CGRect frame = {});
    ShapeView(Private, uikit::CGRect frame);

    uikit::UIColor fillColor() const { return m_fillColor; }
    void setFillColor(uikit::UIColor value) { m_fillColor = value; }
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double value) { m_lineWidth = value; }
    uikit::UIColor lineColor() const { return m_lineColor; }
    void setLineColor(uikit::UIColor value) { m_lineColor = value; }
    double padding() const { return m_padding; }
    void setPadding(double value) { m_padding = value; }

    // point(1) … point(21); numbers outside that range are ignored (unset on reading).
    uikit::CGPoint point(std::size_t number) const;
    void setPoint(std::size_t number, uikit::CGPoint point);
    // The 21 points in field order, unset ones included.
    std::array<std::optional<uikit::CGPoint>, kPointCount> allPoints() const;

    void draw(uikit::CGRect rect) override;
    bool setValueForKey(const nlohmann::json& value, std::string_view key) override;

private:
    std::array<uikit::CGPoint, kPointCount> m_points;
    uikit::UIColor m_fillColor = uikit::UIColor::black();
    double m_lineWidth = 0;
    uikit::UIColor m_lineColor = uikit::UIColor::black();
    double m_padding = 0;
};

} // namespace kykit
