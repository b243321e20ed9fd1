/*
 * Keeps at most two child controllers and decides from the view's width which are on screen:
 * shown() lists the columns, place() swaps child views in and out inside appearance transitions,
 * and layOut, run from the view's layout pass, re-places when a width change crossed the limit and
 * then sets frames. m_placed records what place() last put in the view, the baseline for the next
 * comparison.
 */
#include "platform/uikit/interface/UISplitViewController.h"

#include <algorithm>

#include "platform/uikit/interface/detail/ClosureView.h"

namespace uikit {

std::shared_ptr<UISplitViewController> UISplitViewController::make()
{
    return std::make_shared<UISplitViewController>();
}

void UISplitViewController::loadView()
{
    // Captured weakly so the view does not keep its controller alive.
    auto view = detail::ClosureView::make([weak = std::weak_ptr<UIViewController>(weak_from_this())](UIView& v) {
        if (auto self = std::static_pointer_cast<UISplitViewController>(weak.lock()))
            self->layOut(v);
    });
    view->setBackgroundColor(UIColor::withWhite(0.8, 1));
    setView(view);
    // Children set before the view loaded get their views added now.
    place({});
}

bool UISplitViewController::isCollapsed() const
{
    auto view = viewIfLoaded();
    // Without a view the controller counts as collapsed, so shown() offers a single column.
    return !view || view->bounds().width < kSideBySideWidth;
}

std::vector<std::shared_ptr<UIViewController>> UISplitViewController::shown() const
{
    const auto& list = children();
    if (list.empty())
        return {};
    // A single column shows the last child: the secondary when there are two, the primary when it
    // is alone.
    if (list.size() == 1 || isCollapsed())
        return {list.back()};
    return {list[0], list[1]};
}

std::vector<std::shared_ptr<UIViewController>> UISplitViewController::childrenForAppearance() const
{
    return shown();
}

void UISplitViewController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers)
{
    // The previously placed columns let place() tell which children appear and which disappear;
    // controllers beyond the second are dropped.
    auto before = m_placed;
    const auto current = children();
    for (const auto& child : current)
        child->removeFromParent();
    if (controllers.size() > 2)
        controllers.resize(2);
    for (const auto& controller : controllers) {
        addChild(controller);
        controller->didMoveToParent(this);
    }
    place(before);
}

void UISplitViewController::place(const std::vector<std::shared_ptr<UIViewController>>& before)
{
    if (!isViewLoaded())
        return;
    const auto now = shown();
    const bool visible = isVisible();
    auto contains = [](const auto& list, const auto& c) { return std::find(list.begin(), list.end(), c) != list.end(); };
    // Transitions begin for leaving children, then arriving ones, before any view moves, and end
    // only after the swap; none are sent while isVisible() is false.
    for (const auto& c : before)
        if (!contains(now, c) && visible)
            c->beginAppearanceTransition(false, Animated::no);
    for (const auto& c : now)
        if (!contains(before, c) && visible)
            c->beginAppearanceTransition(true, Animated::no);
    for (const auto& c : before)
        if (!contains(now, c) && c->isViewLoaded())
            c->view()->removeFromSuperview();
    for (const auto& c : now)
        if (c->view()->superview() != view())
            view()->addSubview(c->view());
    m_placed = now;
    view()->setNeedsLayout();
    for (const auto& c : before)
        if (!contains(now, c) && visible)
            c->endAppearanceTransition();
    for (const auto& c : now)
        if (!contains(before, c) && visible)
            c->endAppearanceTransition();
}

void UISplitViewController::layOut(UIView& view)
{
    if (shown() != m_placed) {
        const auto previous = m_placed;
        place(previous);
    }
    const auto now = shown();
    const CGRect b = view.bounds();
    if (now.size() == 2) {
        now[0]->view()->setFrame({0, 0, kPrimaryWidth, b.height});
        // At 800 wide the primary spans 0…320 and the secondary starts at 320.5 with width 479.5,
        // leaving the grey background showing between the columns.
        now[1]->view()->setFrame({kPrimaryWidth + 0.5, 0, std::max(0.0, b.width - kPrimaryWidth - 0.5), b.height});
    } else if (now.size() == 1) {
        now[0]->view()->setFrame(b);
    }
}

} // namespace uikit
