/*
 * Builds the hand-over screen: a wrapping, centred label and a system button that starts hidden.
 * showFailure replaces the text, reveals the button and asks for layout. layoutSubviews then
 * centres the label vertically at its fitted height and puts the button below it.
 */
#include "platform/uikit/interface/HandOverStatusView.h"

#include <algorithm>
#include <cmath>

namespace uikit {

std::shared_ptr<HandOverStatusView> HandOverStatusView::make(std::string status, std::function<void()> close)
{
    return std::make_shared<HandOverStatusView>(Private{}, std::move(status), std::move(close));
}

HandOverStatusView::HandOverStatusView(Private, std::string status, std::function<void()> close)
    : UIView(Private{}, CGRect{})
    , m_status(UILabel::make())
    , m_close(UIButton::make(UIButtonType::system))
{
    setBackgroundColor(UIColor::white());
    m_status->setFont(UIFont::systemFont(17));
    m_status->setTextAlignment(NSTextAlignment::center);
    m_status->setNumberOfLines(0);
    m_status->setText(std::move(status));
    addSubview(m_status);
    m_close->setTitle("Close", UIControlState::normal);
    m_close->titleLabel()->setFont(UIFont::systemFont(17, UIFont::Weight::semibold));
    m_close->setHidden(true);
    // The callback is moved into the action, and an empty function makes a tap do nothing.
    m_close->addAction([close = std::move(close)](UIControl&) {
        if (close)
            close();
    }, UIControlEvents::touchUpInside);
    addSubview(m_close);
}

void HandOverStatusView::showFailure(std::string why)
{
    m_status->setText(std::move(why));
    m_close->setHidden(false);
    // The new text may need a different height, so the label and the button are placed again.
    setNeedsLayout();
}

void HandOverStatusView::layoutSubviews()
{
    const CGRect b = bounds();
    // Leaves 20 points on each side and never goes below zero width.
    const double width = std::max(0.0, b.width - 40);
    const double height = m_status->sizeThatFits({width, 0}).height;
    // For example, with 320×480 bounds and a label 60 high, the label sits at y 210 with width
    // 280, and the button sits at x 100, y 286, 120×44.
    m_status->setFrame({20, std::round((b.height - height) / 2), width, height});
    m_close->setFrame({std::round((b.width - 120) / 2), std::round((b.height + height) / 2) + 16, 120, 44});
}

} // namespace uikit
