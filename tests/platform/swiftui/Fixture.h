#pragma once
// Test helpers: a window with a hosting controller of the view under test, on the offscreen
// platform, with the platform clock under the test's control.

#include <memory>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/swiftui/UIHostingController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/UIWindowScene.h"
#include "support/interface/QtTestSupport.h"

namespace swiftui_testing {

struct HostedWindow {
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<uikit::UIWindowScene> scene = uikit::UIWindowScene::make({}, nullptr);
    std::shared_ptr<uikit::UIWindow> window = uikit::UIWindow::make(scene);
    std::shared_ptr<swiftui::UIHostingController> controller;

    explicit HostedWindow(swiftui::AnyView root, uikit::CGSize size = {320, 480})
    {
        controller = swiftui::UIHostingController::make(std::move(root));
        window->setFrame({0, 0, size.width, size.height});
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        settle();
    }
    ~HostedWindow()
    {
        window->setHidden(true);
        settle();
    }
    swiftui::UIHostingView& host() { return *controller->hostingView(); }
    // Runs Qt's events, the main loop and layout until all is quiet.
    void settle()
    {
        testing_support::pumpEvents();
        window->layoutIfNeeded();
        testing_support::pumpEvents();
    }
    // Moves the platform clock, then settles.
    void advance(double seconds)
    {
        loop.advance(seconds);
        settle();
    }
};

// Every view under `view` (itself included) of type T, depth first.
template <class T>
void collect(const uikit::UIViewPtr& view, std::vector<std::shared_ptr<T>>& found)
{
    if (auto typed = std::dynamic_pointer_cast<T>(view))
        found.push_back(typed);
    for (const auto& subview : view->subviews())
        collect(subview, found);
}

template <class T>
std::vector<std::shared_ptr<T>> all(const uikit::UIViewPtr& view)
{
    std::vector<std::shared_ptr<T>> found;
    collect(view, found);
    return found;
}

using testing_support::saveScreenshot;

// The frame of `view` in the window's space.
inline uikit::CGRect windowFrame(const uikit::UIView& view)
{
    return view.convertRect(view.bounds(), nullptr);
}

} // namespace swiftui_testing
