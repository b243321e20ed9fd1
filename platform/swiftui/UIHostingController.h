#pragma once
// A screen whose view is a UIHostingView of a declarative view: push it, present it or make it
// a window's root like any screen. Sheets of the framework are hosting controllers presented
// over the top of the window's presentation chain; their content sees a presentation mode that
// dismisses them. Main thread only; made with `make`.

#include <functional>
#include <memory>

#include "platform/swiftui/UIHostingView.h"
#include "platform/uikit/interface/UIViewController.h"

namespace swiftui {

class UIHostingController : public uikit::UIViewController {
public:
    static std::shared_ptr<UIHostingController> make(AnyView rootView, EnvironmentValues environment = {});

    const AnyView& rootView() const { return m_rootView; }
    void setRootView(AnyView rootView);
    std::shared_ptr<UIHostingView> hostingView();

    // Called once this screen has disappeared after its presentation ended (however it ended).
    void setDismissHandler(std::function<void()> handler) { m_dismissed = std::move(handler); }

    void loadView() override;
    void viewDidDisappear(bool animated) override;

    UIHostingController(AnyView rootView, EnvironmentValues environment);

private:
    AnyView m_rootView;
    EnvironmentValues m_environment;
    std::function<void()> m_dismissed;
};

} // namespace swiftui
