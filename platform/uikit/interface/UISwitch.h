#pragma once
// An on/off switch: a pill-shaped track (the system green while on) with a round thumb. A tap toggles
// it; dragging the thumb across moves it, and lifting the finger leaves it on the side the finger
// ended on. Either sends valueChanged once, and only when the value changed; setOn from code sends
// nothing. With the keyboard focus (Tab, or a click) Space and Return toggle it the same way. The
// thumb slides over 0.2 s on the platform clock when animated. Its size is always 51 × 31 points
// (a frame set keeps its origin and this size); laid out by constraints it hugs that size and
// resists squeezing at the high default priority (750), so the views beside it give way first.
// Main thread only.

#include <memory>

#include "platform/uikit/interface/UIControl.h"

namespace uikit {

class UISwitch : public UIControl {
public:
    static constexpr CGSize kSize{51, 31};
    // The track while on.
    static constexpr UIColor kOnTint{52.0 / 255, 199.0 / 255, 89.0 / 255, 1};

    static std::shared_ptr<UISwitch> make(CGRect frame = {});

    bool isOn() const { return m_on; }
    void setOn(bool on, Animated animated = Animated::no);

    void setFrame(CGRect frame) override;
    CGSize intrinsicContentSize() const override { return kSize; }
    CGSize sizeThatFits(CGSize) const override { return kSize; }
    void layoutSubviews() override;

    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;

    UISwitch(Private, CGRect frame);

protected:
    void stateDidChange() override;

private:
    // Moves the track colour and the thumb to a side, without touching the value.
    void showSide(bool on, Animated animated);
    void commit(bool on);

    bool m_on = false;
    std::shared_ptr<UIView> m_track;
    std::shared_ptr<UIView> m_thumb;
    bool m_shownOn = false;
    double m_touchStartX = 0;
    bool m_dragged = false;
};

using UISwitchPtr = std::shared_ptr<UISwitch>;

} // namespace uikit
