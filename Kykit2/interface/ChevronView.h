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

    uikit::UIColor color = uikit::UIColor::black();
    double padding = 8;
    double lineWidth = 1;
    std::string direction = "right";
    bool isRightAngle = true;

    static TriangleDirection directionNamed(const std::string& name);

    void draw(uikit::CGRect rect) override;
    bool setValueForKey(const nlohmann::json& value, std::string_view key) override;
};

} // namespace kykit
