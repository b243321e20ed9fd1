#pragma once
// A horizontal slider that picks a value between minimumValue and maximumValue, drawn by the
// desktop's widget style (its groove, the filled part in the tint colour, and its handle). A finger
// on the handle drags it; a finger elsewhere on the track moves the handle there first. While the
// finger moves, each change of value sends valueChanged (a continuous slider, the default); a
// slider that is not continuous sends it once when the finger lifts, if the value changed. With the keyboard focus (Tab, or a click) the arrows move it by a
// twentieth of the range, Page Up/Down by a fifth, Home/End to the ends, each a valueChanged.
// setValue from code sends nothing and clamps to the range; the handle goes there at once, animated
// or not. Main thread only.

#include <memory>

#include "platform/uikit/interface/UIControl.h"

namespace uikit {

class UISlider : public UIControl {
public:
    static constexpr double kHeight = 31;

    static std::shared_ptr<UISlider> make(CGRect frame = {});

    float value() const { return m_value; }
    void setValue(float value, Animated animated = Animated::no);
    // Moves the maximum up when it would fall below, and clamps the value.
    void setMinimumValue(float minimum);
    void setMaximumValue(float maximum);
    void setContinuous(bool continuous) { m_continuous = continuous; }

    // Where the handle is drawn for a value, in the slider's bounds.
    CGRect thumbRect(float value) const;

    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kHeight}; }
    void tintColorDidChange() override { setNeedsDisplay(); }

    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;

    UISlider(Private, CGRect frame);

protected:
    void drawContents(CGContext& context) override;

private:
    float clamped(float value) const;
    float valueAt(double x) const;
    // Sets the value from the user; sends valueChanged when continuous and it changed.
    void userSet(float value);
    bool handleKey(int key);

    float m_value = 0;
    float m_minimum = 0;
    float m_maximum = 1;
    bool m_continuous = true;
    // Where the finger holds the handle, from its centre, so grabbing it does not make it jump.
    double m_grabOffset = 0;
    float m_valueAtTouchDown = 0;
};

using UISliderPtr = std::shared_ptr<UISlider>;

} // namespace uikit
