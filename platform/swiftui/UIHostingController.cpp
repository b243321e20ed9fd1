/*
 * Keeps the root view and the environment until the view is first loaded, then builds a hosting
 * view from them. Later root changes are stored and, once the view is loaded, passed on to it. A
 * dismiss handler runs on the first disappearance that leaves no presenting controller.
 */
#include "platform/swiftui/UIHostingController.h"

namespace swiftui {

UIHostingController::UIHostingController(AnyView rootView, EnvironmentValues environment)
    : m_rootView(std::move(rootView)), m_environment(std::move(environment))
{
}

std::shared_ptr<UIHostingController> UIHostingController::make(AnyView rootView, EnvironmentValues environment)
{
    return std::make_shared<UIHostingController>(std::move(rootView), std::move(environment));
}

void UIHostingController::setRootView(AnyView rootView)
{
    // The copy is kept even before loading, so a later loadView starts from the latest root.
    m_rootView = rootView;
    if (isViewLoaded())
        hostingView()->setRootView(std::move(rootView));
}

std::shared_ptr<UIHostingView> UIHostingController::hostingView()
{
    return std::static_pointer_cast<UIHostingView>(view());
}

void UIHostingController::loadView()
{
    auto view = UIHostingView::make(m_rootView, m_environment);
    view->setBackgroundColor(UIColor::white());
    setView(view);
}

void UIHostingController::viewDidDisappear(bool)
{
    if (presentingViewController() || !m_dismissed)
        return;
    // The handler is moved out and cleared before it is called, so it runs at most once.
    auto handler = std::move(m_dismissed);
    m_dismissed = nullptr;
    handler();
}

} // namespace swiftui
