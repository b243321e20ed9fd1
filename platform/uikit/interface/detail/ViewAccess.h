#pragma once
// Inside the interface layer only: what the layout engine, the animator, the painter and the
// event router reach of a view beyond its public face.

#include "platform/uikit/interface/UIView.h"

namespace uikit::detail {

struct ViewAccess {
    using Animatable = UIView::Animatable;

    static const Animatable& model(const UIView& view) { return view.m_model; }
    static const Animatable& shown(const UIView& view) { return view.m_shown; }
    static CGPoint boundsOrigin(const UIView& view) { return view.m_boundsOrigin; }
    // The animator moves what is drawn; the widget follows.
    static void setShown(UIView& view, const Animatable& shown)
    {
        view.m_shown = shown;
        view.syncWidget();
    }
    static void drawContents(UIView& view, CGContext& context) { view.drawContents(context); }
    static bool constraintsDirty(const UIView& root) { return root.m_constraintsDirty; }
    // The layout engine sets a constrained view's place without touching its transform.
    static void setLayoutRect(UIView& view, const CGRect& rect);
    static void setGuideFrame(UILayoutGuide& guide, const CGRect& frame) { guide.m_frame = frame; }
    static void markLayoutDirty(UIView& view) { view.markLayoutDirty(); }
    static void setFrameFeedsLayout(UIView& view, bool feeds) { view.m_frameFeedsLayout = feeds; }
};

} // namespace uikit::detail
