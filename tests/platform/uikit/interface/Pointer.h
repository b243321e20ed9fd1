#pragma once
// Test helpers: a finger (the mouse) on a window, keys and the wheel, sent as Qt sends them, so
// the window's own event routing, hit testing and gestures run as they do for a person.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"

namespace pointer {

inline QWidget* widgetOf(uikit::UIWindow& window)
{
    return window.widget();
}

inline void send(uikit::UIWindow& window, QEvent::Type type, uikit::CGPoint at, Qt::MouseButtons buttons, Qt::MouseButton button)
{
    const QPointF local(at.x, at.y);
    QMouseEvent event(type, local, local, widgetOf(window)->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widgetOf(window), &event);
}

inline void press(uikit::UIWindow& window, uikit::CGPoint at)
{
    send(window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}

inline void move(uikit::UIWindow& window, uikit::CGPoint at)
{
    send(window, QEvent::MouseMove, at, Qt::LeftButton, Qt::NoButton);
}

inline void release(uikit::UIWindow& window, uikit::CGPoint at)
{
    send(window, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton);
}

inline void click(uikit::UIWindow& window, uikit::CGPoint at)
{
    press(window, at);
    release(window, at);
}

// A drag in steps, as a finger moves.
inline void drag(uikit::UIWindow& window, uikit::CGPoint from, uikit::CGPoint to, int steps = 5)
{
    press(window, from);
    for (int i = 1; i <= steps; ++i)
        move(window, {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    release(window, to);
}

inline void key(uikit::UIWindow& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widgetOf(window), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widgetOf(window), &release);
}

// As Qt hands it over: to the widget under the pointer, at its own position (a wheel's scene
// position is the receiver's own too); a widget that leaves it unused passes it on to its parent.
// A touchpad's swipe goes that way at its start (ScrollBegin); the rest of it goes to the widget
// under the pointer at its start alone, whichever widget took the start.
inline void wheel(uikit::UIWindow& window, uikit::CGPoint at, QPoint angleDelta, QPoint pixelDelta, Qt::KeyboardModifiers modifiers,
    Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    static QPointer<QWidget> swipeWidget;
    QWidget* top = widgetOf(window);
    const QPointF inWindow(at.x, at.y);
    const auto send = [&](QWidget* w) {
        QWheelEvent event(w->mapFrom(top, inWindow), top->mapToGlobal(inWindow), pixelDelta, angleDelta, Qt::NoButton, modifiers, phase,
            false);
        QApplication::sendEvent(w, &event);
        return event.isAccepted();
    };
    if ((phase == Qt::ScrollUpdate || phase == Qt::ScrollEnd) && swipeWidget) {
        send(swipeWidget);
        if (phase == Qt::ScrollEnd)
            swipeWidget = nullptr;
        return;
    }
    QWidget* receiver = top->childAt(inWindow.toPoint());
    if (!receiver)
        receiver = top;
    for (QWidget* w = receiver; w; w = w == top ? nullptr : w->parentWidget())
        if (send(w)) {
            if (phase == Qt::ScrollBegin)
                swipeWidget = receiver;
            return;
        }
}

inline void wheel(uikit::UIWindow& window, uikit::CGPoint at, int angleDeltaY, Qt::KeyboardModifiers modifiers)
{
    wheel(window, at, QPoint(0, angleDeltaY), QPoint(), modifiers);
}

} // namespace pointer
