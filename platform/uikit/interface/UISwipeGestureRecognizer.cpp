/*
 * Tracks a swipe from the moment its fingers touch down. touchesBegan records the fingers'
 * centroid and the time, each move re-runs check, and lifting the fingers gives check one last
 * look before the recognizer fails. check fails the gesture once kMaximumDuration has passed or
 * the motion clearly heads in a direction that is not allowed. It ends the gesture, aimed at the
 * start point, once the motion has gone far enough along one axis. recognizeFromKeyboard skips the
 * touch path and ends at once.
 */
#include "platform/uikit/interface/UISwipeGestureRecognizer.h"

#include <cmath>

namespace uikit {

std::shared_ptr<UISwipeGestureRecognizer> UISwipeGestureRecognizer::make(Handler handler)
{
    return std::make_shared<UISwipeGestureRecognizer>(std::move(handler));
}

void UISwipeGestureRecognizer::touchesBegan(const UITouchSet&, const UIEvent& event)
{
    if (state() != State::possible)
        return;
    // More fingers than required fails at once. With fewer, each new finger restarts the
    // measurement from the new centroid and time.
    if (touches().size() > static_cast<std::size_t>(m_touchesRequired)) {
        setState(State::failed);
        return;
    }
    // The swipe is measured from where all its fingers are down.
    m_start = centroid();
    m_startTime = event.timestamp();
}

bool UISwipeGestureRecognizer::check(double timestamp)
{
    // Until exactly the required number of fingers are down, nothing is judged, not even the time
    // limit.
    if (touches().size() != static_cast<std::size_t>(m_touchesRequired))
        return false;
    if (timestamp - m_startTime > kMaximumDuration) {
        setState(State::failed);
        return false;
    }
    const CGPoint now = centroid();
    const double dx = now.x - m_start.x;
    const double dy = now.y - m_start.y;
    using D = UISwipeGestureRecognizerDirection;
    std::optional<D> direction;
    // One axis must move at least kMinimumDistance and the other at most half as much. For
    // example, dx 50 and dy 20 gives right, while dx 50 and dy 30 gives no direction yet, so the
    // recognizer keeps waiting.
    if (std::abs(dx) >= kMinimumDistance && std::abs(dy) <= std::abs(dx) / 2)
        direction = dx > 0 ? D::right : D::left;
    else if (std::abs(dy) >= kMinimumDistance && std::abs(dx) <= std::abs(dy) / 2)
        direction = dy > 0 ? D::down : D::up;
    if (!direction)
        return false;
    // A clear swipe in a direction that is not among the allowed flags fails instead of waiting.
    if (!has(m_direction, *direction)) {
        setState(State::failed);
        return false;
    }
    setAimedLocation(m_start);
    setState(State::ended);
    return true;
}

void UISwipeGestureRecognizer::touchesMoved(const UITouchSet&, const UIEvent& event)
{
    if (state() == State::possible)
        check(event.timestamp());
}

// check may fail the gesture itself. The second state test catches only a look that neither ended
// nor failed it, and fails that one here.
void UISwipeGestureRecognizer::touchesEnded(const UITouchSet&, const UIEvent& event)
{
    // The lifting fingers still count for this last look.
    if (state() == State::possible && !check(event.timestamp()) && state() == State::possible)
        setState(State::failed);
}

void UISwipeGestureRecognizer::recognizeFromKeyboard(CGPoint windowLocation)
{
    // The ending is bracketed by reset calls, so the keyboard swipe starts from the reset state
    // and leaves the recognizer in it.
    reset();
    setAimedLocation(windowLocation);
    setState(State::ended);
    reset();
}

} // namespace uikit
