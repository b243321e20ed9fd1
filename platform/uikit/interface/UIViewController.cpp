#include "platform/uikit/interface/UIViewController.h"

#include "platform/foundation/DispatchQueue.h"

namespace uikit {

std::shared_ptr<UIView> UIViewController::view()
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (!m_view) {
        loadView();
        if (!m_view)
            m_view = UIView::make();
        viewDidLoad();
    }
    return m_view;
}

void UIViewController::loadView()
{
    m_view = UIView::make();
}

} // namespace uikit
