/*
 * Three flags (enabled, selected, highlighted) form the control state. Each setter acts only on a
 * real change, first calling stateDidChange and then setNeedsDisplay. Touch handling follows the
 * first touch of each set. A touch down starts tracking and highlights the control; moves keep the
 * highlight in step with whether the finger is within the slop; lifting or cancelling ends
 * tracking before any actions are sent. Targets and closures sit in one ordered list of entries,
 * and sendActions walks that list.
 */
#include "platform/uikit/interface/UIControl.h"

namespace uikit {

void UIControl::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        // These fields are cleared directly rather than through setHighlighted, so disabling a
        // highlighted control calls stateDidChange only once.
        m_tracking = false;
        m_highlighted = false;
    }
    stateDidChange();
    setNeedsDisplay();
}

void UIControl::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    stateDidChange();
    setNeedsDisplay();
}

void UIControl::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    stateDidChange();
    setNeedsDisplay();
}

UIControlState UIControl::state() const
{
    // Bits are ORed together; for example, a disabled and selected control reports 2 | 4 = 6.
    UIControlState state = UIControlState::normal;
    if (m_highlighted)
        state = state | UIControlState::highlighted;
    if (!m_enabled)
        state = state | UIControlState::disabled;
    if (m_selected)
        state = state | UIControlState::selected;
    return state;
}

void UIControl::addTarget(const std::shared_ptr<UIResponder>& target, Selector action, UIControlEvents events)
{
    m_entries.push_back({events, TargetAction{target, std::move(action)}, nullptr});
}

void UIControl::removeTarget(const UIResponder* target, const std::string& actionName, UIControlEvents events)
{
    std::erase_if(m_entries, [&](const Entry& entry) {
        // Closure entries have no target and are never removed here.
        if (!entry.target || !has(entry.events, events))
            return false;
        auto object = entry.target->target.lock();
        // A null target matches every target, and an empty name matches every selector. A target
        // whose object has gone locks to null and matches only a null target.
        return (!target || object.get() == target) && (actionName.empty() || entry.target->action.name() == actionName);
    });
}

std::vector<std::string> UIControl::actions(const UIResponder* target, UIControlEvents event) const
{
    std::vector<std::string> names;
    for (const auto& entry : m_entries)
        if (entry.target && has(entry.events, event) && entry.target->target.lock().get() == target)
            names.push_back(entry.target->action.name());
    return names;
}

std::vector<std::shared_ptr<UIResponder>> UIControl::allTargets() const
{
    std::vector<std::shared_ptr<UIResponder>> targets;
    for (const auto& entry : m_entries)
        if (entry.target)
            if (auto object = entry.target->target.lock(); object && std::find(targets.begin(), targets.end(), object) == targets.end())
                targets.push_back(object);
    return targets;
}

void UIControl::addAction(std::function<void(UIControl&)> action, UIControlEvents events)
{
    if (action)
        m_entries.push_back({events, std::nullopt, std::move(action)});
}

void UIControl::sendActions(UIControlEvents events)
{
    // An action may add or remove others, or drop the control: work on a copy, keep it alive.
    auto self = shared_from_this();
    auto entries = m_entries;
    for (const auto& entry : entries) {
        if (!has(entry.events, events))
            continue;
        if (entry.target)
            entry.target->send(this);
        else if (entry.closure)
            entry.closure(*this);
    }
}

bool UIControl::inside(const UITouch& touch) const
{
    const CGPoint at = touch.location(this);
    const CGRect b = bounds();
    // The slop comparisons are inclusive. With bounds 0 to 100 wide, x = 170 still counts as
    // inside and x = 170.5 does not.
    return at.x >= b.x - kTouchSlop && at.y >= b.y - kTouchSlop && at.x <= b.maxX() + kTouchSlop && at.y <= b.maxY() + kTouchSlop;
}

void UIControl::touchesBegan(const UITouchSet& touches, const UIEvent*)
{
    // A disabled control takes no touch down, so it never starts tracking and the later handlers
    // return at once.
    if (!m_enabled || touches.empty())
        return;
    m_tracking = true;
    setHighlighted(true);
    sendActions(UIControlEvents::touchDown);
}

void UIControl::touchesMoved(const UITouchSet& touches, const UIEvent*)
{
    if (!m_tracking || touches.empty())
        return;
    const bool in = inside(*touches.front());
    // The comparison uses the highlight as it was before this move. Moving from inside to outside
    // therefore sends touchDragExit, clears the highlight, and then sends touchDragOutside.
    if (in != m_highlighted)
        sendActions(in ? UIControlEvents::touchDragEnter : UIControlEvents::touchDragExit);
    setHighlighted(in);
    sendActions(in ? UIControlEvents::touchDragInside : UIControlEvents::touchDragOutside);
}

void UIControl::touchesEnded(const UITouchSet& touches, const UIEvent*)
{
    if (!m_tracking || touches.empty())
        return;
    m_tracking = false;
    // The highlight is cleared before the touch-up actions are sent, so their handlers already see
    // the unhighlighted state.
    setHighlighted(false);
    if (inside(*touches.front()))
        sendActions(touchUpInsideEvents());
    else
        sendActions(UIControlEvents::touchUpOutside);
}

void UIControl::touchesCancelled(const UITouchSet&, const UIEvent*)
{
    // Cancellation matters only while tracking, and it ignores the touch set.
    if (!m_tracking)
        return;
    m_tracking = false;
    setHighlighted(false);
    sendActions(UIControlEvents::touchCancel);
}

} // namespace uikit
