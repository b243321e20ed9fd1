#include "platform/uikit/interface/UIView.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/uikit/interface/detail/ViewWidget.h"

namespace uikit {

std::shared_ptr<UIView> UIView::make(CGRect frame)
{
    return std::make_shared<UIView>(Private{}, frame);
}

UIView::UIView(Private, CGRect frame) : UIView(Private{}, new detail::ViewWidget(this), frame) {}

UIView::UIView(Private, detail::ViewWidget* widget, CGRect frame) : m_widget(widget)
{
    foundation::DispatchQueue::main()->assertCurrent();
    m_widget->setGeometry(detail::qRect(frame));
}

UIView::~UIView()
{
    // Subviews someone else still keeps must not lose their widgets with ours.
    for (auto& subview : m_subviews) {
        subview->m_widget->setParent(nullptr);
        subview->m_superview.reset();
    }
    m_subviews.clear();
    m_widget->forgetView();
    delete m_widget;
}

CGRect UIView::frame() const
{
    return detail::cgRect(m_widget->geometry());
}

void UIView::setFrame(CGRect frame)
{
    m_widget->setGeometry(detail::qRect(frame));
}

CGRect UIView::bounds() const
{
    return {0, 0, static_cast<double>(m_widget->width()), static_cast<double>(m_widget->height())};
}

void UIView::setBackgroundColor(UIColor color)
{
    m_backgroundColor = color;
    m_widget->update();
}

void UIView::setHidden(bool hidden)
{
    m_hidden = hidden;
    // A view without a superview has no window to show in: showing its widget would open one.
    if (m_widget->parentWidget())
        m_widget->setVisible(!hidden);
}

void UIView::addSubview(std::shared_ptr<UIView> view)
{
    if (!view || view.get() == this)
        return;
    view->removeFromSuperview();
    view->m_widget->setParent(m_widget);
    view->m_widget->setVisible(!view->m_hidden);
    view->m_widget->raise();
    view->m_superview = weak_from_this();
    m_subviews.push_back(std::move(view));
}

void UIView::removeFromSuperview()
{
    auto superview = m_superview.lock();
    if (!superview)
        return;
    auto self = shared_from_this();
    m_widget->setParent(nullptr);
    std::erase(superview->m_subviews, self);
    m_superview.reset();
}

void UIView::setNeedsLayout()
{
    m_needsLayout = true;
    if (m_layoutPosted)
        return;
    m_layoutPosted = true;
    foundation::DispatchQueue::main()->async([weak = weak_from_this()] {
        if (auto view = weak.lock()) {
            view->m_layoutPosted = false;
            view->layoutIfNeeded();
        }
    });
}

void UIView::layoutIfNeeded()
{
    if (m_needsLayout)
        runLayout();
    for (auto& subview : m_subviews)
        subview->layoutIfNeeded();
}

void UIView::runLayout()
{
    m_needsLayout = false;
    layoutSubviews();
}

CGSize UIView::sizeThatFits(CGSize) const
{
    return frame().size();
}

std::shared_ptr<const UIImage> UIView::snapshot() const
{
    const QPixmap picture = m_widget->grab();
    return detail::uiImage(picture.toImage(), picture.devicePixelRatio());
}

} // namespace uikit
