#pragma once
// Recognises a pinch: two fingers whose distance changes by more than 8 points begin it; the
// scale is their distance over the distance at the start; it ends when a finger lifts. On the
// desktop Ctrl with the wheel, or a touchpad's pinch, pinches at the pointer while no text has
// the focus (the window's event router). Main thread only.

#include <memory>

#include "platform/uikit/interface/UIGestureRecognizer.h"

namespace uikit {

class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    static std::shared_ptr<UIPinchGestureRecognizer> make(Handler handler = {});

    double scale() const { return m_scale; }

    explicit UIPinchGestureRecognizer(Handler handler) : UIGestureRecognizer(std::move(handler)) {}

protected:
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void reset() override;

private:
    friend class detail::EventRouter;
    enum class Step { begin, change, end };
    // A pinch from the wheel or a touchpad: `factor` multiplies the scale.
    void pinchFromDesktop(Step step, double factor, CGPoint windowLocation);
    double spread() const;

    double m_scale = 1;
    double m_velocity = 0;
    double m_startSpread = 0;
    double m_lastTime = 0;
};

} // namespace uikit
