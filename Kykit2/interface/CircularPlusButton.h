#pragma once
// A button drawn as a filled circle (an oval, in a box that is not square) with a plus sign of
// two rounded bars crossing at its centre: each bar plusLengthRatio of the smaller side long and
// plusThicknessRatio of its length thick. While the button is highlighted (and only highlighted:
// not also selected or disabled) the circle takes circleHighlightedColor. Painted over the whole
// bounds, whatever part a repaint covers; each state change repaints.
//
// Settings are plain properties an interface file can set by name; changing one does not redraw
// (setNeedsDisplay). Main thread only.

#include <memory>

#include "platform/uikit/interface/NSKeyValueCoding.h"
#include "platform/uikit/interface/UIButton.h"

namespace kykit {

class CircularPlusButton : public uikit::UIButton, public uikit::NSKeyValueCoding {
public:
    static std::shared_ptr<CircularPlusButton> make(uikit::CGRect frame = {});
    CircularPlusButton(Private, uikit::CGRect frame);

    uikit::UIColor circleColor = uikit::UIColor::black();
    uikit::UIColor circleHighlightedColor = uikit::UIColor::gray();
    uikit::UIColor plusColor = uikit::UIColor::white();
    double plusLengthRatio = 0.6;
    double plusThicknessRatio = 0.15;

    // The bars for a drawing box: horizontal, then vertical.
    std::pair<uikit::CGRect, uikit::CGRect> plusBars(const uikit::CGRect& box) const;

    void draw(uikit::CGRect rect) override;
    bool setValueForKey(const nlohmann::json& value, std::string_view key) override;

protected:
    void stateDidChange() override;
};

} // namespace kykit
