/*
 * Recognises a press held still. Once exactly the required number of touches is down, it records
 * their centroid and starts a one-shot timer for the minimum duration. Extra touches, a centroid
 * that moves past the movement limit, or a lift before the timer fires make it fail. When the
 * timer fires while it is still possible, it begins and tells the event router; later moves report
 * changed, and a lift of the remaining touches ends it.
 */
#include "platform/uikit/interface/UILongPressGestureRecognizer.h"

#include <cmath>

#include "platform/foundation/Timer.h"
#include "platform/uikit/interface/detail/EventRouter.h"

namespace uikit {

std::shared_ptr<UILongPressGestureRecognizer> UILongPressGestureRecognizer::make(Handler handler)
{
    return std::make_shared<UILongPressGestureRecognizer>(std::move(handler));
}

UILongPressGestureRecognizer::~UILongPressGestureRecognizer()
{
    stopTimer();
}

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet&, const UIEvent&)
{
    if (state() != State::possible)
        return;
    if (touches().size() > static_cast<std::size_t>(m_touchesRequired)) {
        stopTimer();
        setState(State::failed);
        return;
    }
    if (touches().size() != static_cast<std::size_t>(m_touchesRequired))
        return;
    m_start = centroid();
    stopTimer();
    // The timer holds only a weak reference, so a pending timer never keeps the recognizer alive;
    // make() supplies the shared owner that shared_from_this needs.
    std::weak_ptr<UIGestureRecognizer> weak = shared_from_this();
    m_timer = foundation::Timer::scheduledTimer(m_duration, foundation::Timer::Repeats::no, [weak](foundation::Timer&) {
        auto self = std::static_pointer_cast<UILongPressGestureRecognizer>(weak.lock());
        if (!self || self->state() != State::possible || self->touches().empty())
            return;
        self->m_timer.reset();
        self->setState(State::began);
        detail::EventRouter::recognizerBegan(*self);
    });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet&, const UIEvent&)
{
    if (state() == State::possible) {
        const CGPoint now = centroid();
        // With the limit of 10, a centroid moving from (0,0) to (6,8) is exactly 10 away and stays
        // possible, while (6,9) fails.
        if (std::hypot(now.x - m_start.x, now.y - m_start.y) > m_movement) {
            stopTimer();
            setState(State::failed);
        }
    } else if (state() == State::began || state() == State::changed) {
        setState(State::changed);
    }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet& ended, const UIEvent&)
{
    if (state() == State::began || state() == State::changed) {
        setAimedLocation(centroid());
        if (touches().size() <= ended.size())
            setState(State::ended);
    } else if (state() == State::possible) {
        stopTimer();
        setState(State::failed);
    }
}

void UILongPressGestureRecognizer::stopTimer()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
}

void UILongPressGestureRecognizer::reset()
{
    stopTimer();
    UIGestureRecognizer::reset();
}

} // namespace uikit
