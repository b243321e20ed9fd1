/*
 * Drives a target's action from a repeating foundation timer on one run loop. add records the
 * loop, makes the link hold a strong reference to itself and starts the timer through schedule.
 * schedule builds a new timer whenever the rate changes, and each tick calls frame, which stamps
 * the time and performs the selector on the target. invalidate releases everything the link holds:
 * the timer, the target, the loop and the self-reference.
 */
#include "platform/uikit/interface/CADisplayLink.h"

#include <algorithm>

#include "platform/foundation/Clock.h"

namespace uikit {

std::shared_ptr<CADisplayLink> CADisplayLink::make(std::shared_ptr<UIResponder> target, Selector selector)
{
    return std::make_shared<CADisplayLink>(std::move(target), std::move(selector));
}

CADisplayLink::CADisplayLink(std::shared_ptr<UIResponder> target, Selector selector)
    : m_target(std::move(target)), m_selector(std::move(selector))
{
}

CADisplayLink::~CADisplayLink()
{
    if (m_timer)
        m_timer->invalidate();
}

double CADisplayLink::duration() const
{
    // A preferred rate of 0 means the maximum, and higher requests are capped. For example, 30
    // gives a rate of 30 and a duration of 1/30 s, while 0 or 120 give 60 and 1/60 s.
    const int rate = m_preferred > 0 ? std::min(m_preferred, kMaximumFramesPerSecond) : kMaximumFramesPerSecond;
    return 1.0 / rate;
}

void CADisplayLink::add(foundation::RunLoop& loop, RunLoopMode)
{
    // A second add, or an add after invalidate, does nothing, so a link only ever runs on the
    // first loop it was given.
    if (!m_valid || m_loop)
        return;
    m_loop = &loop;
    // The self-reference keeps the link alive while it is scheduled, even after every caller drops
    // theirs; invalidate releases it.
    m_self = shared_from_this();
    m_timestamp = foundation::Clock::current().monotonicNow();
    schedule();
}

void CADisplayLink::schedule()
{
    // The old timer is stopped first, so a rate change never leaves two timers firing.
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
    if (!m_valid || !m_loop)
        return;
    // The timer's callback holds only a weak reference, so the timer does not keep the link alive,
    // and a tick after the link is destroyed does nothing.
    std::weak_ptr<CADisplayLink> weak = weak_from_this();
    m_timer = foundation::Timer::scheduledTimer(*m_loop, duration(), foundation::Timer::Repeats::yes, [weak](foundation::Timer&) {
        if (auto self = weak.lock())
            self->frame();
    });
}

void CADisplayLink::frame()
{
    if (!m_valid)
        return;
    m_timestamp = foundation::Clock::current().monotonicNow();
    // The target may invalidate the link from its action: keep both until it returns.
    auto self = shared_from_this();
    auto target = m_target;
    if (target)
        m_selector.perform(*target, this);
}

void CADisplayLink::invalidate()
{
    m_valid = false;
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
    m_target.reset();
    m_loop = nullptr;
    m_self.reset();
}

void CADisplayLink::setPreferredFramesPerSecond(int framesPerSecond)
{
    // A negative rate becomes 0, the screen's rate. Before add there is no loop, so schedule only
    // drops a timer that does not exist yet.
    m_preferred = std::max(0, framesPerSecond);
    schedule();
}

} // namespace uikit
