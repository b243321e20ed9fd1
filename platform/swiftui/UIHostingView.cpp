/*
 * Wraps a detail::Host that owns the evaluated tree. `make` builds the host and evaluates it once
 * before returning the view. Size queries, layout, window changes and root changes are each handed
 * to that host.
 */
#include "platform/swiftui/UIHostingView.h"

#include "platform/swiftui/detail/Node.h"

namespace swiftui {

UIHostingView::UIHostingView(Private) : UIView(Private{}, CGRect{}) {}

std::shared_ptr<UIHostingView> UIHostingView::make(AnyView rootView, EnvironmentValues environment)
{
    auto view = std::make_shared<UIHostingView>(Private{});
    view->m_rootView = rootView;
    view->m_host = std::make_shared<detail::Host>(*view, std::move(rootView), std::move(environment));
    // The host evaluates at once, so the tree exists before the view is returned, without waiting
    // for a turn of the main loop.
    view->m_host->update();
    return view;
}

UIHostingView::~UIHostingView()
{
    // The host is given a reference to this view, so it is torn down first, while m_rootView and
    // the UIView base still exist.
    m_host.reset();
}

void UIHostingView::setRootView(AnyView rootView)
{
    m_rootView = rootView;
    m_host->setRoot(std::move(rootView));
}

void UIHostingView::updateNow()
{
    m_host->update();
}

CGSize UIHostingView::sizeThatFits(CGSize size) const
{
    auto* root = m_host->root();
    if (!root)
        return {0, 0};
    ProposedViewSize proposal;
    // An axis of zero or less stays open: {320, 0} proposes a width of 320 and leaves the height
    // to the root.
    if (size.width > 0)
        proposal.width = size.width;
    if (size.height > 0)
        proposal.height = size.height;
    return root->measure(proposal);
}

void UIHostingView::layoutSubviews()
{
    m_host->layout();
}

void UIHostingView::didMoveToWindow()
{
    if (window())
        m_host->setNeedsUpdate();
}

int UIHostingView::evaluationCount() const
{
    return m_host->updateCount();
}

} // namespace swiftui
