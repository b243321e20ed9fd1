#pragma once
// A gesture recogniser watches the touches of its view (and of the view's subviews) before the
// touched view gets them, and calls its handlers and actions when it recognises its gesture. A
// discrete gesture (a tap, a swipe) is recognised once (state ended); a continuous one (a long
// press, a pinch) begins, changes and ends. A recognised gesture cancels the touches of the
// touched view unless cancelsTouchesInView is off. Recognisers do not wait for each other: a
// single-tap recogniser also recognises the first tap of a double tap.
//
// Time (double-tap intervals, press durations) runs on the platform clock. Main thread only.

#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "platform/uikit/interface/Selector.h"
#include "platform/uikit/interface/UITouch.h"

namespace uikit {

class UIView;
namespace detail {
class EventRouter;
}

class UIGestureRecognizer : public UIResponder, public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    enum class State { possible, began, changed, ended, cancelled, failed };
    using Handler = std::function<void(UIGestureRecognizer&)>;

    ~UIGestureRecognizer() override;

    State state() const { return m_state; }
    std::shared_ptr<UIView> view() const { return m_view.lock(); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return m_cancelsTouches; }

    void addTarget(const std::shared_ptr<UIResponder>& target, Selector action);
    std::vector<std::string> actionNames() const;

    // The centre of the fingers (or where a keyboard or wheel gesture is aimed), in the view's
    // bounds space (window space for none).
    CGPoint location(const UIView* view) const;

protected:
    explicit UIGestureRecognizer(Handler handler);

    virtual void touchesBegan(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesMoved(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesEnded(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesCancelled(const UITouchSet& touches, const UIEvent& event);
    // Back to possible, ready for the next gesture.
    virtual void reset();

    // Moves the state; began, changed, ended and cancelled call the handlers and actions.
    void setState(State state);
    const UITouchSet& touches() const { return m_touches; }
    // Where the gesture is aimed when no finger is down (keyboard and wheel gestures).
    void setAimedLocation(CGPoint windowLocation) { m_aimed = windowLocation; }
    // The window-space centre of the fingers down.
    CGPoint centroid() const;

private:
    friend class UIView;
    friend class detail::EventRouter;
    void sendActions();
    // The router hands the fingers over; while touchesEnded runs, touches() still holds the
    // lifting ones.
    void deliver(UITouch::Phase phase, const UITouchSet& changed, const UIEvent& event);

    std::weak_ptr<UIView> m_view;
    State m_state = State::possible;
    bool m_enabled = true;
    bool m_cancelsTouches = true;
    std::vector<Handler> m_handlers;
    std::vector<TargetAction> m_targets;
    UITouchSet m_touches;
    std::optional<CGPoint> m_aimed;
};

} // namespace uikit
