#pragma once
// Recognises a press held for a while: the fingers stay down, within 10 points, for the minimum
// duration (platform clock); then it begins, changes as they move and ends when they lift.
// Main thread only.

#include <memory>

#include "platform/uikit/interface/UIGestureRecognizer.h"

namespace foundation {
class Timer;
}

namespace uikit {

class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    static std::shared_ptr<UILongPressGestureRecognizer> make(Handler handler = {});
    ~UILongPressGestureRecognizer() override;

    void setMinimumPressDuration(double seconds) { m_duration = std::max(0.0, seconds); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = std::max(1, touches); }

    explicit UILongPressGestureRecognizer(Handler handler) : UIGestureRecognizer(std::move(handler)) {}

protected:
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void reset() override;

private:
    void stopTimer();

    double m_duration = 0.5;
    int m_touchesRequired = 1;
    double m_movement = 10;
    CGPoint m_start;
    std::shared_ptr<foundation::Timer> m_timer;
};

} // namespace uikit
