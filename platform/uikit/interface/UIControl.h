#pragma once
// A view that turns touches into actions: a finger down highlights it (touchDown), lifting it
// inside (within 70 points of its bounds, as on the phone) sends touchUpInside, outside
// touchUpOutside; a cancelled touch (a recognised gesture took it) sends touchCancel and no
// touch-up. Actions go to targets by selector name (Selector.h) or to closures, in the order
// they were added. A disabled control takes no touches. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/interface/Selector.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {

enum class UIControlEvents : unsigned {
    touchDown = 1u << 0,
    touchDownRepeat = 1u << 1,
    touchDragInside = 1u << 2,
    touchDragOutside = 1u << 3,
    touchDragEnter = 1u << 4,
    touchDragExit = 1u << 5,
    touchUpInside = 1u << 6,
    touchUpOutside = 1u << 7,
    touchCancel = 1u << 8,
    valueChanged = 1u << 12,
    primaryActionTriggered = 1u << 13,
    editingDidBegin = 1u << 16,
    editingChanged = 1u << 17,
    editingDidEnd = 1u << 18,
    allTouchEvents = 0x0FFFu,
    allEvents = 0xFFFFFFFFu,
};
template <>
struct EnableFlags<UIControlEvents> : std::true_type {};

enum class UIControlState : unsigned { normal = 0, highlighted = 1, disabled = 2, selected = 4 };
template <>
struct EnableFlags<UIControlState> : std::true_type {};

class UIControl : public UIView {
public:
    static constexpr double kTouchSlop = 70;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    UIControlState state() const;
    bool isTracking() const { return m_tracking; }

    void addTarget(const std::shared_ptr<UIResponder>& target, Selector action, UIControlEvents events);
    // Removes the target's actions of that name (every name when empty) for the events.
    void removeTarget(const UIResponder* target, const std::string& actionName, UIControlEvents events);
    // The selector names the target gets for the event, in order.
    std::vector<std::string> actions(const UIResponder* target, UIControlEvents event) const;
    std::vector<std::shared_ptr<UIResponder>> allTargets() const;
    void addAction(std::function<void(UIControl&)> action, UIControlEvents events);
    // Sends the actions registered for any of the events.
    void sendActions(UIControlEvents events);

    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;

protected:
    UIControl(Private, CGRect frame) : UIView(Private{}, frame) {}
    UIControl(Private, ViewWidget* widget, CGRect frame) : UIView(Private{}, widget, frame) {}
    // Enabled, selected or highlighted changed.
    virtual void stateDidChange() {}
    // What a finger lifted inside sends: also the primary action, except where the control's
    // primary action is something else (a text field's is Return).
    virtual UIControlEvents touchUpInsideEvents() const { return UIControlEvents::touchUpInside | UIControlEvents::primaryActionTriggered; }

private:
    struct Entry {
        UIControlEvents events;
        std::optional<TargetAction> target;
        std::function<void(UIControl&)> closure;
    };
    bool inside(const UITouch& touch) const;

    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    std::vector<Entry> m_entries;
};

} // namespace uikit
