/*
 * Recognizes multi-finger, multi-tap gestures. Touches drive a per-tap count of fingers and a
 * start point; each finished tap adds to m_taps. Between taps a one-shot timer fails the gesture
 * if no new tap begins in time, and reset clears the counts for the next attempt.
 */
#include "platform/uikit/interface/UITapGestureRecognizer.h"

#include <cmath>

#include "platform/foundation/Timer.h"

namespace uikit {

std::shared_ptr<UITapGestureRecognizer> UITapGestureRecognizer::make(Handler handler)
{
    return std::make_shared<UITapGestureRecognizer>(std::move(handler));
}

UITapGestureRecognizer::~UITapGestureRecognizer()
{
    stopTimer();
}

void UITapGestureRecognizer::touchesBegan(const UITouchSet&, const UIEvent&)
{
    // A new finger cancels the wait for the next tap.
    stopTimer();
    // m_mostTouches is zero only at a tap's first finger, so movement is measured from where each
    // tap began.
    if (m_mostTouches == 0)
        m_start = centroid();
    m_mostTouches = std::max(m_mostTouches, touches().size());
    if (m_mostTouches > static_cast<std::size_t>(m_touchesRequired))
        fail();
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet&, const UIEvent&)
{
    const CGPoint now = centroid();
    if (std::hypot(now.x - m_start.x, now.y - m_start.y) > kAllowableMovement)
        fail();
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& ended, const UIEvent&)
{
    // A tap ends when its last finger lifts.
    if (touches().size() > ended.size())
        return;
    // Too few fingers over the tap also fails; too many already failed in touchesBegan.
    if (m_mostTouches != static_cast<std::size_t>(m_touchesRequired)) {
        fail();
        return;
    }
    m_mostTouches = 0;
    setAimedLocation(m_start);
    if (++m_taps >= m_tapsRequired) {
        setState(State::ended);
        return;
    }
    // A weak pointer, so the pending timer does not keep a destroyed recognizer alive; it fails
    // only if the gesture is still possible and no finger is down.
    std::weak_ptr<UIGestureRecognizer> weak = shared_from_this();
    m_timer = foundation::Timer::scheduledTimer(kMaximumTapInterval, foundation::Timer::Repeats::no, [weak](foundation::Timer&) {
        auto self = std::static_pointer_cast<UITapGestureRecognizer>(weak.lock());
        if (self && self->state() == State::possible && self->touches().empty()) {
            self->m_timer.reset();
            self->setState(State::failed);
            self->reset();
        }
    });
}

void UITapGestureRecognizer::fail()
{
    stopTimer();
    setState(State::failed);
}

void UITapGestureRecognizer::stopTimer()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
}

void UITapGestureRecognizer::reset()
{
    stopTimer();
    m_taps = 0;
    m_mostTouches = 0;
    UIGestureRecognizer::reset();
}

} // namespace uikit
