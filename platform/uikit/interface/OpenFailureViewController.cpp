#include "platform/uikit/interface/OpenFailureViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/interface/UIWindow.h"

namespace uikit {

std::shared_ptr<OpenFailureViewController> OpenFailureViewController::make(std::string why)
{
    return std::make_shared<OpenFailureViewController>(std::move(why));
}

void OpenFailureViewController::loadView()
{
    m_statusView = HandOverStatusView::make(m_why, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->dismiss(Animated::yes);
    });
    m_statusView->showFailure(m_why);
    setView(m_statusView);
}

void OpenFailureViewController::presentOverKeyWindow(const std::string& why)
{
    foundation::DispatchQueue::main()->assertCurrent();
    auto window = UIWindow::keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    if (!top)
        return;
    while (auto next = top->presentedViewController()) {
        // A screen still leaving (a web page's sheet once the browser has it) keeps its place
        // until it is gone, and a card presented meanwhile would be refused: the card comes then.
        if (next->isBeingDismissed()) {
            next->whenDismissed([why] { presentOverKeyWindow(why); });
            return;
        }
        top = next;
    }
    top->present(make(why), Animated::yes);
}

} // namespace uikit
