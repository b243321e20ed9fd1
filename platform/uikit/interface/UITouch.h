#pragma once
// One finger on the screen (a mouse is one finger) and the event that carries the fingers that
// changed. The window makes them from Qt's mouse and touch events and hands them to gesture
// recognisers and to the touched view (UIView.h). Main thread only.

#include <memory>
#include <vector>

#include "platform/uikit/interface/UIGeometry.h"

namespace uikit {

class UIView;
class UIWindow;

class UITouch {
public:
    enum class Phase { began, moved, stationary, ended, cancelled };

    Phase phase() const { return m_phase; }
    // Where the finger is, in the view's bounds space (window space for none).
    CGPoint location(const UIView* view) const;
    CGPoint previousLocation(const UIView* view) const;
    // The view the finger went down on.
    std::shared_ptr<UIView> view() const { return m_view.lock(); }
    std::shared_ptr<UIWindow> window() const { return m_window.lock(); }
    double timestamp() const { return m_timestamp; }

    // The window's event router moves the finger.
    struct State {
        Phase phase;
        CGPoint windowLocation;
        CGPoint previousWindowLocation;
        std::weak_ptr<UIView> view;
        std::weak_ptr<UIWindow> window;
        int tapCount = 1;
        double timestamp = 0;
    };
    explicit UITouch(State state) { update(std::move(state)); }
    void update(State state);
    CGPoint windowLocation() const { return m_location; }

private:
    Phase m_phase = Phase::began;
    CGPoint m_location;
    CGPoint m_previousLocation;
    std::weak_ptr<UIView> m_view;
    std::weak_ptr<UIWindow> m_window;
    int m_tapCount = 1;
    double m_timestamp = 0;
};

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

class UIEvent {
public:
    explicit UIEvent(UITouchSet touches, double timestamp) : m_touches(std::move(touches)), m_timestamp(timestamp) {}
    // Every finger on the screen, changed or not.
    const UITouchSet& allTouches() const { return m_touches; }
    double timestamp() const { return m_timestamp; }

private:
    UITouchSet m_touches;
    double m_timestamp;
};

} // namespace uikit
