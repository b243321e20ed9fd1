/*
 * Links a UIWindow's top-level widget to the window. Key presses go first to the window's event
 * router. Resizes and moves are reported to the window after the base widget has done its own
 * work.
 */
#include "platform/uikit/interface/detail/WindowWidget.h"

#include <QKeyEvent>

#include "platform/uikit/interface/UIWindow.h"

namespace uikit::detail {

WindowWidget::WindowWidget(UIWindow* window)
    : ViewWidget(window), m_window(window), m_router(std::make_unique<EventRouter>(*window))
{
    setFocusPolicy(Qt::StrongFocus);
}

WindowWidget::~WindowWidget() = default;

void WindowWidget::keyPressEvent(QKeyEvent* event)
{
    // A key the router does not take, or any key once the view is gone, falls through to the base
    // widget.
    if (view() && m_router->handleKey(event)) {
        event->accept();
        return;
    }
    ViewWidget::keyPressEvent(event);
}

void WindowWidget::resizeEvent(QResizeEvent* event)
{
    ViewWidget::resizeEvent(event);
    if (view()) {
        m_window->widgetResized();
        m_window->desktopGeometryChanged();
    }
}

void WindowWidget::moveEvent(QMoveEvent* event)
{
    ViewWidget::moveEvent(event);
    if (view())
        m_window->desktopGeometryChanged();
}

} // namespace uikit::detail
