/*
 * Keeps a stack of child view controllers, the last one on top; only that one's view is installed,
 * framed below the bar, and only it receives appearance calls. setViewControllers,
 * pushViewController and popViewController change the children and then call show() with the
 * controller that was on top. show() swaps the views, binds the top item's change handler to
 * refresh the bar, and runs the appearance transitions at once. navigationItemChanged rebuilds the
 * bar and its back action from the top item and the one beneath it.
 */
#include "platform/uikit/interface/UINavigationController.h"

#include "platform/uikit/interface/detail/ClosureView.h"

namespace uikit {

std::shared_ptr<UINavigationController> UINavigationController::make(std::shared_ptr<UIViewController> root)
{
    auto navigation = std::make_shared<UINavigationController>();
    if (root)
        navigation->setViewControllers({std::move(root)}, Animated::no);
    return navigation;
}

void UINavigationController::loadView()
{
    // The closure view calls back into layOut on each layout; the weak capture keeps the view from
    // owning its controller.
    auto view = detail::ClosureView::make([weak = std::weak_ptr<UIViewController>(weak_from_this())](UIView& v) {
        if (auto self = std::static_pointer_cast<UINavigationController>(weak.lock()))
            self->layOut(v);
    });
    view->setBackgroundColor(UIColor::white());
    setView(view);
    view->addSubview(navigationBar());
    // The stack may have been set before the view existed, when show() returned early; this call
    // installs the top view now.
    show(nullptr, Animated::no);
}

std::shared_ptr<UINavigationBar> UINavigationController::navigationBar()
{
    if (!m_bar)
        m_bar = UINavigationBar::make();
    return m_bar;
}

void UINavigationController::layOut(UIView& view)
{
    const CGRect b = view.bounds();
    double top = 0;
    if (!m_barHidden) {
        // The bar reaches from the view's top through the safe area plus 44 points; with the bar
        // hidden, the child starts at 0.
        top = view.safeAreaInsets().top + UINavigationBar::kContentHeight;
        navigationBar()->setFrame({0, 0, b.width, top});
    }
    if (auto controller = topViewController(); controller && controller->isViewLoaded())
        controller->view()->setFrame({0, top, b.width, std::max(0.0, b.height - top)});
    view.bringSubviewToFront(navigationBar());
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const
{
    return children().empty() ? nullptr : children().back();
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::childrenForAppearance() const
{
    if (auto top = topViewController())
        return {top};
    return {};
}

void UINavigationController::navigationItemChanged()
{
    auto top = topViewController();
    if (!top || !m_bar)
        return;
    auto& item = top->navigationItem();
    const std::string title = item.title().value_or(top->title());
    std::optional<std::string> backTitle;
    std::function<void()> back;
    const auto& stack = children();
    if (stack.size() > 1) {
        auto& below = *stack[stack.size() - 2];
        // The back title is the lower screen's back button title, else its item title, else its
        // own title; an empty result is dropped so the bar falls back to "Back".
        backTitle = below.navigationItem().backButtonTitle();
        if (!backTitle)
            backTitle = below.navigationItem().title().value_or(below.title());
        if (backTitle && backTitle->empty())
            backTitle.reset();
        back = [weak = std::weak_ptr<UIViewController>(weak_from_this())] {
            if (auto self = std::static_pointer_cast<UINavigationController>(weak.lock()))
                self->popViewController(Animated::yes);
        };
    }
    m_bar->show(item, title, backTitle, std::move(back));
}

void UINavigationController::show(const std::shared_ptr<UIViewController>& leaving, Animated animated)
{
    auto top = topViewController();
    // Without a loaded view there is nothing to swap; loadView() calls show again later.
    if (!isViewLoaded())
        return;
    const bool visible = isVisible();
    if (leaving == top)
        return;
    // Both transitions begin, the views are swapped and laid out, and then both end, so the
    // appearance calls bracket the change even though it happens at once.
    if (leaving && visible)
        leaving->beginAppearanceTransition(false, animated);
    if (top && visible)
        top->beginAppearanceTransition(true, animated);
    if (leaving && leaving->isViewLoaded() && leaving->view()->superview() == view())
        leaving->view()->removeFromSuperview();
    if (top) {
        auto v = top->view();
        view()->insertSubviewBelow(v, navigationBar());
        top->navigationItem().setChangeHandler([weak = std::weak_ptr<UIViewController>(weak_from_this())] {
            if (auto self = std::static_pointer_cast<UINavigationController>(weak.lock()))
                self->navigationItemChanged();
        });
    }
    navigationItemChanged();
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
    if (leaving && visible)
        leaving->endAppearanceTransition();
    if (top && visible)
        top->endAppearanceTransition();
}

void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, Animated animated)
{
    auto leaving = topViewController();
    const auto current = children();
    for (const auto& child : current)
        if (std::find(controllers.begin(), controllers.end(), child) == controllers.end()) {
            child->willMoveToParent(nullptr);
            child->removeFromParent();
        }
    // Removing and re-adding a controller that is already a child puts the children in the order
    // given.
    for (const auto& controller : controllers) {
        if (controller->parent().get() == this)
            controller->removeFromParent();
        addChild(controller);
        controller->didMoveToParent(this);
    }
    show(leaving, animated);
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, Animated animated)
{
    // A controller that already has a parent, this one included, is ignored.
    if (!controller || controller->parent())
        return;
    auto leaving = topViewController();
    addChild(controller);
    show(leaving, animated);
    controller->didMoveToParent(this);
}

std::shared_ptr<UIViewController> UINavigationController::popViewController(Animated animated)
{
    // The root stays: with one child or none, popping does nothing.
    if (children().size() <= 1)
        return nullptr;
    auto leaving = topViewController();
    leaving->willMoveToParent(nullptr);
    leaving->removeFromParent();
    show(leaving, animated);
    return leaving;
}

} // namespace uikit
