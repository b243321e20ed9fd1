#pragma once
// Recognises a swipe: the fingers (exactly the number required) move at least 40 points in one
// of the allowed directions within 0.7 s, mostly along it. Recognised (state ended) as soon as
// that happens. On the desktop an arrow key is a one-finger swipe and Shift with an arrow a
// two-finger one, while no text has the focus (the window's event router). Main thread only.

#include <memory>

#include "platform/uikit/interface/UIGestureRecognizer.h"
#include "platform/uikit/interface/UIGeometry.h"

namespace uikit {

enum class UISwipeGestureRecognizerDirection : unsigned { right = 1, left = 2, up = 4, down = 8 };
template <>
struct EnableFlags<UISwipeGestureRecognizerDirection> : std::true_type {};

class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr double kMinimumDistance = 40;
    static constexpr double kMaximumDuration = 0.7;

    static std::shared_ptr<UISwipeGestureRecognizer> make(Handler handler = {});

    UISwipeGestureRecognizerDirection direction() const { return m_direction; }
    void setDirection(UISwipeGestureRecognizerDirection direction) { m_direction = direction; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = std::max(1, touches); }

    explicit UISwipeGestureRecognizer(Handler handler) : UIGestureRecognizer(std::move(handler)) {}

protected:
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;

private:
    friend class detail::EventRouter;
    // A keyboard swipe aimed at the point: recognised at once.
    void recognizeFromKeyboard(CGPoint windowLocation);
    bool check(double timestamp);

    UISwipeGestureRecognizerDirection m_direction = UISwipeGestureRecognizerDirection::right;
    int m_touchesRequired = 1;
    CGPoint m_start;
    double m_startTime = 0;
};

} // namespace uikit
