#pragma once
// A layer that a view is backed by: it draws the view's contents and asks its view to redraw when
// they change. A view made with such a layer (the camera library's PreviewView) keeps it for its
// whole life, paints through `paint` and reaches the layer's own kind by a checked cast. Main
// thread only; the layer knows its view weakly.

#include <memory>

#include "platform/uikit/interface/UIView.h"

namespace avfoundation {

class CABackingLayer {
public:
    virtual ~CABackingLayer() = default;

    // The view the layer backs; none before it is attached or once the view is gone.
    std::shared_ptr<uikit::UIView> view() const { return m_view.lock(); }
    void attach(const std::shared_ptr<uikit::UIView>& view) { m_view = view; }

    // Draws the contents over `bounds` (the view's bounds, in its coordinates).
    virtual void paint(uikit::CGContext& context, const uikit::CGRect& bounds) = 0;

protected:
    // The contents changed: the view redraws at its next paint.
    void setNeedsDisplay() const
    {
        if (auto view = m_view.lock())
            view->setNeedsDisplay();
    }

private:
    std::weak_ptr<uikit::UIView> m_view;
};

} // namespace avfoundation
