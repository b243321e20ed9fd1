/*
 * Docks a first responder's input view and accessory view at the bottom of a window. `setViews`
 * swaps the docked views and measures each one's height once, at the dock's current width.
 * `layoutSubviews` then stacks them upward from the dock's bottom edge. `DockedInputViews` creates
 * the dock in a window only when needed and removes it when the views are emptied or shown in
 * another window.
 */
#include "platform/uikit/interface/detail/InputDock.h"

#include "platform/uikit/interface/UIWindow.h"

namespace uikit::detail {

namespace {

// The phone's keyboard height in portrait, for an input view that asks for none.
constexpr double kDefaultInputHeight = 216;

} // namespace

std::shared_ptr<InputDock> InputDock::make()
{
    return std::make_shared<InputDock>(Private{}, CGRect{});
}

void InputDock::setViews(std::shared_ptr<UIView> inputView, std::shared_ptr<UIView> accessoryView)
{
    // Only old views still inside this dock are removed, so a view moved elsewhere in the meantime
    // is left where it is.
    for (auto* view : {&m_inputView, &m_accessoryView})
        if (*view && (*view)->superview().get() == this)
            (*view)->removeFromSuperview();
    m_inputView = std::move(inputView);
    m_accessoryView = std::move(accessoryView);
    const double width = bounds().width;
    m_inputHeight = m_inputView ? heightOf(*m_inputView, width) : 0;
    m_accessoryHeight = m_accessoryView ? heightOf(*m_accessoryView, width) : 0;
    if (m_inputView)
        addSubview(m_inputView);
    if (m_accessoryView)
        addSubview(m_accessoryView);
    setNeedsLayout();
}

double InputDock::heightOf(const UIView& view, double width)
{
    // A view's own frame height wins. Otherwise `sizeThatFits` with the width and a zero height is
    // used, and 216 when that gives nothing.
    if (view.frame().height > 0)
        return view.frame().height;
    const double fitting = view.sizeThatFits({width, 0}).height;
    return fitting > 0 ? fitting : kDefaultInputHeight;
}

std::shared_ptr<UIView> InputDock::hitTest(CGPoint point, const UIEvent* event)
{
    auto hit = UIView::hitTest(point, event);
    // The dock itself never counts as hit, so touches between its views fall through.
    return hit.get() == this ? nullptr : hit;
}

void InputDock::layoutSubviews()
{
    const CGRect b = bounds();
    // With a height of 800, an input of 216 and an accessory of 44, the input sits at y 584 and
    // the accessory at y 540.
    double bottom = b.height;
    if (m_inputView) {
        bottom -= m_inputHeight;
        m_inputView->setFrame({0, bottom, b.width, m_inputHeight});
    }
    if (m_accessoryView) {
        bottom -= m_accessoryHeight;
        m_accessoryView->setFrame({0, bottom, b.width, m_accessoryHeight});
    }
}

void DockedInputViews::show(UIWindow& window, std::shared_ptr<UIView> inputView, std::shared_ptr<UIView> accessoryView)
{
    // Showing in another window first removes the dock from the old one.
    if (m_dock && m_window.lock().get() != &window)
        hide();
    if (!inputView && !accessoryView) {
        hide();
        return;
    }
    if (!m_dock) {
        m_dock = InputDock::make();
        window.addFillingView(m_dock);
        m_window = std::static_pointer_cast<UIWindow>(window.shared_from_this());
    }
    m_dock->setViews(std::move(inputView), std::move(accessoryView));
    window.bringSubviewToFront(m_dock);
    m_dock->layoutIfNeeded();
}

void DockedInputViews::hide()
{
    if (!m_dock)
        return;
    // Moved out first, so `m_dock` is already null while the dock is torn down.
    auto dock = std::move(m_dock);
    dock->setViews(nullptr, nullptr);
    if (auto window = m_window.lock())
        window->removeFillingView(dock);
    dock->removeFromSuperview();
}

} // namespace uikit::detail
