#pragma once
// Recognises taps: a number of fingers that go down and up without moving more than 10 points,
// a number of times in a row, each tap starting within 0.35 s of the last one's end (platform
// clock). Recognised (state ended) at the last tap's end. Main thread only.

#include <memory>

#include "platform/uikit/interface/UIGestureRecognizer.h"

namespace foundation {
class Timer;
}

namespace uikit {

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr double kMaximumTapInterval = 0.35;
    static constexpr double kAllowableMovement = 10;

    static std::shared_ptr<UITapGestureRecognizer> make(Handler handler = {});
    ~UITapGestureRecognizer() override;

    void setNumberOfTapsRequired(int taps) { m_tapsRequired = std::max(1, taps); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = std::max(1, touches); }

    explicit UITapGestureRecognizer(Handler handler) : UIGestureRecognizer(std::move(handler)) {}

protected:
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void reset() override;

private:
    void fail();
    void stopTimer();

    int m_tapsRequired = 1;
    int m_touchesRequired = 1;
    int m_taps = 0;
    std::size_t m_mostTouches = 0;
    CGPoint m_start;
    std::shared_ptr<foundation::Timer> m_timer;
};

} // namespace uikit
