/*
 * Finds the visible screen. First it follows presented screens from the key window's root, then
 * topMost() descends through containers. Each step picks one child and recurses until a screen
 * leads nowhere further.
 */
#include "Kykit2/interface/TopViewController.h"

#include "platform/uikit/interface/UINavigationController.h"
#include "platform/uikit/interface/UISplitViewController.h"
#include "platform/uikit/interface/UITabBarController.h"
#include "platform/uikit/interface/UIWindow.h"

namespace kykit {

std::shared_ptr<uikit::UIViewController> topPresentedViewController()
{
    auto window = uikit::UIWindow::keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    if (!top)
        return nullptr;
    // Stops at the first screen that presents nothing.
    while (auto next = top->presentedViewController())
        top = next;
    return top;
}

std::shared_ptr<uikit::UIViewController> topMostViewController()
{
    auto top = topPresentedViewController();
    return top ? topMost(top) : nullptr;
}

std::shared_ptr<uikit::UIViewController> topMost(const std::shared_ptr<uikit::UIViewController>& controller)
{
    if (auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(controller)) {
        auto top = navigation->topViewController();
        // An empty navigation stack, or a tab bar with no selection, ends at the container itself.
        return top ? topMost(top) : controller;
    }
    if (auto tabs = std::dynamic_pointer_cast<uikit::UITabBarController>(controller)) {
        auto selected = tabs->selectedViewController();
        return selected ? topMost(selected) : controller;
    }
    if (auto split = std::dynamic_pointer_cast<uikit::UISplitViewController>(controller)) {
        const auto& children = split->viewControllers();
        // Only the last child is followed; with no children the split controller is the answer.
        return children.empty() ? controller : topMost(children.back());
    }
    // Reached only by screens that are none of the three containers.
    auto presented = controller->presentedViewController();
    return presented ? topMost(presented) : controller;
}

} // namespace kykit
