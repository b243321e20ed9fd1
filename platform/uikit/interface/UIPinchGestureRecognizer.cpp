/*
 * Turns two touches into a scale. touchesBegan records the fingers' starting distance, and
 * touchesMoved begins the gesture once that distance changes by more than 8 points, then tracks
 * scale and velocity. touchesEnded ends a running gesture or fails one that never began.
 * pinchFromDesktop drives the same states from desktop events by multiplying the scale. reset
 * brings the scale back to 1 and clears the start, so a later pinch needs a new start.
 */
#include "platform/uikit/interface/UIPinchGestureRecognizer.h"

#include <cmath>

namespace uikit {

std::shared_ptr<UIPinchGestureRecognizer> UIPinchGestureRecognizer::make(Handler handler)
{
    return std::make_shared<UIPinchGestureRecognizer>(std::move(handler));
}

double UIPinchGestureRecognizer::spread() const
{
    const auto& fingers = touches();
    if (fingers.size() < 2)
        return 0;
    // Distance between the first two touches in window coordinates; with fewer than two touches it
    // is 0, which the other methods read as no start.
    const CGPoint a = fingers[0]->windowLocation();
    const CGPoint b = fingers[1]->windowLocation();
    return std::hypot(a.x - b.x, a.y - b.y);
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet&, const UIEvent& event)
{
    // The start is taken only in the possible state and only while exactly two fingers are down.
    if (state() == State::possible && touches().size() == 2) {
        m_startSpread = spread();
        m_lastTime = event.timestamp();
    }
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet&, const UIEvent& event)
{
    // A start of 0 means there is none and also guards the division below.
    if (touches().size() != 2 || m_startSpread <= 0)
        return;
    const double now = spread();
    // A start of 100 and a distance now of 150 give a scale of 1.5.
    const double scale = now / m_startSpread;
    const double elapsed = event.timestamp() - m_lastTime;
    if (state() == State::possible) {
        // 100 to 109 begins the gesture, 100 to 108 does not; the velocity starts at 0.
        if (std::abs(now - m_startSpread) > 8) {
            m_velocity = 0;
            m_scale = scale;
            m_lastTime = event.timestamp();
            setState(State::began);
        }
    } else if (state() == State::began || state() == State::changed) {
        // A scale going from 1.5 to 1.6 over 0.05 gives a velocity of 2; equal timestamps keep the
        // last velocity instead of dividing by 0.
        m_velocity = elapsed > 0 ? (scale - m_scale) / elapsed : m_velocity;
        m_scale = scale;
        m_lastTime = event.timestamp();
        setState(State::changed);
    }
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet&, const UIEvent&)
{
    if (state() == State::began || state() == State::changed)
        setState(State::ended);
    else if (state() == State::possible && touches().size() < 2 && m_startSpread > 0)
        setState(State::failed);
}

void UIPinchGestureRecognizer::pinchFromDesktop(Step step, double factor, CGPoint windowLocation)
{
    setAimedLocation(windowLocation);
    switch (step) {
    case Step::begin:
        reset();
        setAimedLocation(windowLocation);
        // After reset the scale is 1, so the first factor is the scale; factors 1.1 then 1.1 give
        // 1.21.
        m_scale = factor;
        setState(State::began);
        break;
    case Step::change:
        if (state() == State::began || state() == State::changed) {
            m_scale *= factor;
            setState(State::changed);
        }
        break;
    case Step::end:
        if (state() == State::began || state() == State::changed)
            setState(State::ended);
        // The reset comes after the ended state is set, so the scale returns to 1 only after
        // ended.
        reset();
        break;
    }
}

void UIPinchGestureRecognizer::reset()
{
    // Clears this class's fields before the base's reset.
    m_scale = 1;
    m_velocity = 0;
    m_startSpread = 0;
    UIGestureRecognizer::reset();
}

} // namespace uikit
