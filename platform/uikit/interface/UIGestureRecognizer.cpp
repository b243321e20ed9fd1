/*
 * Base recogniser: it keeps the fingers the router hands it, calls the virtual touch hooks that
 * subclasses override, and fires handlers and target actions on state changes. The router calls
 * deliver for each phase. deliver updates the finger list around the hooks, and subclasses move
 * the state through setState, which sends the actions. reset returns the recogniser to possible
 * and drops the fingers and the aimed point.
 */
#include "platform/uikit/interface/UIGestureRecognizer.h"

#include <algorithm>

#include "platform/uikit/interface/UIView.h"

namespace uikit {

UIGestureRecognizer::UIGestureRecognizer(Handler handler)
{
    if (handler)
        m_handlers.push_back(std::move(handler));
}

UIGestureRecognizer::~UIGestureRecognizer() = default;

void UIGestureRecognizer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Disabling mid-gesture reports cancelled only to a continuous gesture already under way, then
    // resets; a recogniser still in possible is left alone.
    if (!enabled && m_state != State::possible) {
        if (m_state == State::began || m_state == State::changed)
            setState(State::cancelled);
        reset();
    }
}

void UIGestureRecognizer::addTarget(const std::shared_ptr<UIResponder>& target, Selector action)
{
    m_targets.push_back({target, std::move(action)});
}

std::vector<std::string> UIGestureRecognizer::actionNames() const
{
    std::vector<std::string> names;
    for (const auto& target : m_targets)
        names.push_back(target.action.name());
    return names;
}

CGPoint UIGestureRecognizer::centroid() const
{
    // With no finger down, the aimed point from a keyboard or wheel gesture is used, or the origin
    // if none was set.
    if (m_touches.empty())
        return m_aimed.value_or(CGPoint{});
    CGPoint sum{};
    for (const auto& touch : m_touches) {
        sum.x += touch->windowLocation().x;
        sum.y += touch->windowLocation().y;
    }
    // Plain average of window locations, e.g. fingers at (0,0) and (10,20) give (5,10).
    return {sum.x / double(m_touches.size()), sum.y / double(m_touches.size())};
}

CGPoint UIGestureRecognizer::location(const UIView* view) const
{
    const CGPoint inWindow = centroid();
    return view ? view->convertPointFrom(inWindow, nullptr) : inWindow;
}

void UIGestureRecognizer::touchesBegan(const UITouchSet&, const UIEvent&) {}
void UIGestureRecognizer::touchesMoved(const UITouchSet&, const UIEvent&) {}
void UIGestureRecognizer::touchesEnded(const UITouchSet&, const UIEvent&) {}
void UIGestureRecognizer::touchesCancelled(const UITouchSet&, const UIEvent&)
{
    // A gesture that had begun is reported as cancelled (which sends actions); one still undecided
    // simply fails without notifying anyone.
    setState(m_state == State::began || m_state == State::changed ? State::cancelled : State::failed);
}

void UIGestureRecognizer::reset()
{
    m_state = State::possible;
    m_aimed.reset();
    // A recogniser that failed heard no more of its fingers: forget them with the gesture.
    m_touches.clear();
}

void UIGestureRecognizer::setState(State state)
{
    m_state = state;
    if (state == State::began || state == State::changed || state == State::ended || state == State::cancelled)
        sendActions();
}

void UIGestureRecognizer::deliver(UITouch::Phase phase, const UITouchSet& changed, const UIEvent& event)
{
    // Keeps the recogniser alive until deliver returns, even if a hook's actions detach it from
    // its view.
    auto self = shared_from_this();
    auto remove = [&] {
        for (const auto& touch : changed)
            std::erase(m_touches, touch);
    };
    switch (phase) {
    case UITouch::Phase::began:
        // Skips fingers already held, so a repeated began phase does not count a finger twice in
        // the centroid.
        for (const auto& touch : changed)
            if (std::find(m_touches.begin(), m_touches.end(), touch) == m_touches.end())
                m_touches.push_back(touch);
        touchesBegan(changed, event);
        break;
    case UITouch::Phase::moved:
    case UITouch::Phase::stationary:
        touchesMoved(changed, event);
        break;
    case UITouch::Phase::ended:
        touchesEnded(changed, event);
        // Removal comes after the hook so an ended or cancelled override can still read the
        // lifting fingers.
        remove();
        break;
    case UITouch::Phase::cancelled:
        touchesCancelled(changed, event);
        remove();
        break;
    }
}

void UIGestureRecognizer::sendActions()
{
    // A handler may remove the recogniser from its view: keep it alive while calling out.
    auto self = shared_from_this();
    // Iterates over copies so a handler or action that adds targets or handlers cannot invalidate
    // the loop.
    auto handlers = m_handlers;
    for (auto& handler : handlers)
        handler(*this);
    auto targets = m_targets;
    for (auto& target : targets)
        target.send(this);
}

} // namespace uikit
