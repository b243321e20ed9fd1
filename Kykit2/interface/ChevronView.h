#pragma once
// A view that draws a chevron mark over its whole bounds, inset by its padding. The direction is
// a text compared exactly: "left", "up" or "down"; anything else (wrong case, empty) points right.
//
// Settings are plain properties an interface file can set by name ("color", "padding",
// "lineWidth", "direction", "isRightAngle"); changing one does not redraw, the caller asks for
// that (setNeedsDisplay). Main thread only.

#include <memory>
#include <string>

#include "Kykit2/interface/Triangle.h"
#include "platform/uikit/interface/NSKeyValueCoding.h"
#include "platform/uikit/interface/UIView.h"

namespace kykit {

class ChevronView : public uikit::UIView, public uikit::NSKeyValueCoding {
public:
    static std::shared_ptr<ChevronView> make(uikit::CGRect frame = {});
    ChevronView(Private, uikit::CGRect frame);

    uikit::UIColor color() const { return m_color; }
    void setColor(uikit::UIColor value) { m_color = value; }
    double padding() const { return m_padding; }
    void setPadding(double value) { m_padding = value; }
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double value) { m_lineWidth = value; }
    const std::string& direction() const { return m_direction; }
    void setDirection(std::string value) { m_direction = std::move(value); }
    bool isRightAngle() const { return m_isRightAngle; }
    void setIsRightAngle(bool value) { m_isRightAngle = value; }

    static TriangleDirection directionNamed(const std::string& name);

    void draw(uikit::CGRect rect) override;
    bool setValueForKey(const nlohmann::json& value, std::string_view key) override;

private:
    uikit::UIColor m_color = uikit::UIColor::black();
    double m_padding = 8;
    double m_lineWidth = 1;
    std::string m_direction = "right";
    bool m_isRightAngle = true;
};

} // namespace kykit
