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

    uikit::UIColor circleColor() const { return m_circleColor; }
    void setCircleColor(uikit::UIColor value) { m_circleColor = value; }
    uikit::UIColor circleHighlightedColor() const { return m_circleHighlightedColor; }
    void setCircleHighlightedColor(uikit::UIColor value) { m_circleHighlightedColor = value; }
    uikit::UIColor plusColor() const { return m_plusColor; }
    void setPlusColor(uikit::UIColor value) { m_plusColor = value; }
    double plusLengthRatio() const { return m_plusLengthRatio; }
    void setPlusLengthRatio(double value) { m_plusLengthRatio = value; }
    double plusThicknessRatio() const { return m_plusThicknessRatio; }
    void setPlusThicknessRatio(double value) { m_plusThicknessRatio = value; }

    // The bars for a drawing box: horizontal, then vertical.
    std::pair<uikit::CGRect, uikit::CGRect> plusBars(const uikit::CGRect& box) const;

    void draw(uikit::CGRect rect) override;
    bool setValueForKey(const nlohmann::json& value, std::string_view key) override;

protected:
    void stateDidChange() override;

private:
    uikit::UIColor m_circleColor = uikit::UIColor::black();
    uikit::UIColor m_circleHighlightedColor = uikit::UIColor::gray();
    uikit::UIColor m_plusColor = uikit::UIColor::white();
    double m_plusLengthRatio = 0.6;
    double m_plusThicknessRatio = 0.15;
};

} // namespace kykit
