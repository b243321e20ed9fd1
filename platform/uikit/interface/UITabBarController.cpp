/*
 * Keeps its screens as child view controllers, with m_selected as the index of the one shown. The
 * root view is a closure view whose layout calls layOut, which places the tab bar at the bottom
 * and sizes the selected child's view above it. Changing the children or the selection rebuilds
 * every tab button, and then show swaps the child views. It wraps the swap in appearance
 * transitions while this controller is visible. Before the view loads, rebuildTabs and show return
 * early; loadView runs both.
 */
#include "platform/uikit/interface/UITabBarController.h"

#include "platform/uikit/interface/detail/ClosureView.h"

namespace uikit {

std::shared_ptr<UITabBarController> UITabBarController::make()
{
    return std::make_shared<UITabBarController>();
}

void UITabBarController::loadView()
{
    // The closure holds the controller weakly, because the controller holds the view.
    auto view = detail::ClosureView::make([weak = std::weak_ptr<UIViewController>(weak_from_this())](UIView& v) {
        if (auto self = std::static_pointer_cast<UITabBarController>(weak.lock()))
            self->layOut(v);
    });
    view->setBackgroundColor(UIColor::white());
    setView(view);
    m_tabBar = UIView::make();
    m_tabBar->setBackgroundColor(UIColor::withWhite(0.97, 1));
    view->addSubview(m_tabBar);
    rebuildTabs();
    // With no leaving screen, whichever child is selected gets added and laid out.
    show(nullptr);
}

std::shared_ptr<UIViewController> UITabBarController::selectedViewController() const
{
    // With no children, or an index out of range, there is no selected screen.
    return m_selected < children().size() ? children()[m_selected] : nullptr;
}

std::vector<std::shared_ptr<UIViewController>> UITabBarController::childrenForAppearance() const
{
    if (auto selected = selectedViewController())
        return {selected};
    return {};
}

void UITabBarController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, Animated)
{
    auto leaving = selectedViewController();
    // A copy is taken because removeFromParent changes children during the loop.
    const auto current = children();
    for (const auto& child : current)
        child->removeFromParent();
    for (const auto& controller : controllers) {
        addChild(controller);
        controller->didMoveToParent(this);
    }
    // A selection that is still in range is kept. Otherwise the first screen is selected, and with
    // no controllers selectedViewController returns null.
    if (m_selected >= controllers.size())
        m_selected = 0;
    rebuildTabs();
    // If the same object is still at the selected index, show does nothing.
    show(leaving);
}

void UITabBarController::setSelectedIndex(std::size_t index)
{
    // Out-of-range indices and the current index are ignored, so neither rebuilds nor runs a
    // transition.
    if (index >= children().size() || index == m_selected)
        return;
    auto leaving = selectedViewController();
    m_selected = index;
    // The tabs are rebuilt so their colours and selected flags follow the new index.
    rebuildTabs();
    show(leaving);
}

void UITabBarController::rebuildTabs()
{
    if (!m_tabBar)
        return;
    for (auto& tab : m_tabs)
        tab->removeFromSuperview();
    m_tabs.clear();
    for (std::size_t i = 0; i < children().size(); ++i) {
        auto& child = *children()[i];
        auto tab = UIButton::make(UIButtonType::system);
        // An empty tab item title falls back to the screen's own title.
        tab->setTitle(child.tabBarItem().title.empty() ? child.title() : child.tabBarItem().title, UIControlState::normal);
        if (child.tabBarItem().image)
            tab->setImage(child.tabBarItem().image, UIControlState::normal);
        tab->titleLabel()->setFont(UIFont::systemFont(10, UIFont::Weight::medium));
        tab->setTitleColor(i == m_selected ? kSystemBlue : UIColor::gray(), UIControlState::normal);
        tab->setSelected(i == m_selected);
        // Each button captures its index. That index stays valid because the buttons are rebuilt
        // whenever the children change.
        tab->addAction([weak = std::weak_ptr<UIViewController>(weak_from_this()), i](UIControl&) {
            if (auto self = std::static_pointer_cast<UITabBarController>(weak.lock()))
                self->setSelectedIndex(i);
        }, UIControlEvents::touchUpInside);
        m_tabBar->addSubview(tab);
        m_tabs.push_back(tab);
    }
    if (auto view = viewIfLoaded())
        view->setNeedsLayout();
}

void UITabBarController::show(const std::shared_ptr<UIViewController>& leaving)
{
    if (!isViewLoaded())
        return;
    auto selected = selectedViewController();
    // Reselecting the same screen needs no view swap and no transitions.
    if (selected == leaving)
        return;
    const bool visible = isVisible();
    if (leaving && visible)
        leaving->beginAppearanceTransition(false, Animated::no);
    if (selected && visible)
        selected->beginAppearanceTransition(true, Animated::no);
    // The leaving view is removed only while it is still in this view, so a view that was moved
    // elsewhere stays put.
    if (leaving && leaving->isViewLoaded() && leaving->view()->superview() == view())
        leaving->view()->removeFromSuperview();
    // Inserting below the tab bar keeps the bar on top.
    if (selected)
        view()->insertSubviewBelow(selected->view(), m_tabBar);
    view()->setNeedsLayout();
    // Layout runs before the transitions end, so the new view already has its frame when it
    // finishes appearing.
    view()->layoutIfNeeded();
    if (leaving && visible)
        leaving->endAppearanceTransition();
    if (selected && visible)
        selected->endAppearanceTransition();
}

void UITabBarController::layOut(UIView& view)
{
    const CGRect b = view.bounds();
    // The bar reaches down through the bottom safe area, but the buttons fill only its top
    // kTabBarHeight points.
    const double barHeight = kTabBarHeight + view.safeAreaInsets().bottom;
    m_tabBar->setFrame({0, b.height - barHeight, b.width, barHeight});
    if (!m_tabs.empty()) {
        // The tabs split the width evenly. For example, 3 tabs across 390 points are 130 points
        // each.
        const double width = b.width / double(m_tabs.size());
        for (std::size_t i = 0; i < m_tabs.size(); ++i)
            m_tabs[i]->setFrame({width * double(i), 0, width, kTabBarHeight});
    }
    if (auto selected = selectedViewController(); selected && selected->isViewLoaded())
        selected->view()->setFrame({0, 0, b.width, std::max(0.0, b.height - barHeight)});
}

} // namespace uikit
