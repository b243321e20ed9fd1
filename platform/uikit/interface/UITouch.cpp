/*
 * Keeps each finger's latest state as the window's event router reports it, and converts its
 * stored window-space points into any view's bounds space.
 */
#include "platform/uikit/interface/UITouch.h"

#include "platform/uikit/interface/UIView.h"

namespace uikit {

void UITouch::update(State state)
{
    m_phase = state.phase;
    m_location = state.windowLocation;
    m_previousLocation = state.previousWindowLocation;
    m_view = std::move(state.view);
    m_window = std::move(state.window);
    m_tapCount = state.tapCount;
    m_timestamp = state.timestamp;
}

CGPoint UITouch::location(const UIView* view) const
{
    // convertPointFrom with no source view takes the point as already in root space, which is
    // window space for a view inside a window.
    return view ? view->convertPointFrom(m_location, nullptr) : m_location;
}

CGPoint UITouch::previousLocation(const UIView* view) const
{
    return view ? view->convertPointFrom(m_previousLocation, nullptr) : m_previousLocation;
}

} // namespace uikit
