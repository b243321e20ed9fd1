#pragma once
// A rectangle of a window that draws its background and holds subviews: the platform's view, a
// thin shell over a Qt widget that the view owns. Frames are in points of the superview's space
// (origin top left, y down); one point is one Qt device-independent pixel.
//
// Layout: when a view's size changes, or after setNeedsLayout at the next turn of the main loop
// (or at layoutIfNeeded), layoutSubviews runs; subclasses place their subviews there.
//
// Main thread only. Views are shared: a superview keeps its subviews, a subview knows its
// superview weakly. Make them with `make` (or a subclass's own), never on the stack.

#include <memory>
#include <vector>

#include "platform/coreimage/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIResponder.h"

namespace uikit {

using coreimage::CGPoint;
using coreimage::CGRect;
using coreimage::CGSize;

namespace detail {
class ViewWidget;
}

class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
public:
    static std::shared_ptr<UIView> make(CGRect frame = {});
    ~UIView() override;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    CGRect frame() const;
    virtual void setFrame(CGRect frame);
    // The view's own space: origin (0, 0), the frame's size.
    CGRect bounds() const;

    UIColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(UIColor color);
    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool hidden);

    // Adds on top of the others; a view that had another superview leaves it first.
    void addSubview(std::shared_ptr<UIView> view);
    void removeFromSuperview();
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return m_subviews; }
    std::shared_ptr<UIView> superview() const { return m_superview.lock(); }

    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // The size that suits the view within `size`; by default its current size.
    virtual CGSize sizeThatFits(CGSize size) const;

    // The view and its subviews as drawn now, at the window's scale (pixels per point).
    std::shared_ptr<const UIImage> snapshot() const;

    // The interface layer's own handle on the widget.
    detail::ViewWidget* widget() const { return m_widget; }

protected:
    struct Private {};
    // Subclasses backed by a widget of their own (a label, a window) hand it over here.
    UIView(Private, detail::ViewWidget* widget, CGRect frame);

public:
    UIView(Private, CGRect frame);

private:
    friend class detail::ViewWidget;
    void runLayout();

    detail::ViewWidget* m_widget;
    UIColor m_backgroundColor = kDefaultColor;
    std::vector<std::shared_ptr<UIView>> m_subviews;
    std::weak_ptr<UIView> m_superview;
protected:
    bool m_hidden = false;

private:
    bool m_needsLayout = false;
    bool m_layoutPosted = false;
};

} // namespace uikit
