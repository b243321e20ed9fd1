/*
 * Lays the footer out once, in the constructor: the label from textView() goes into the content
 * view and is pinned inside it with fixed gaps. configure later fills that same label with text
 * and links. make is how callers get a shared view, since the constructor needs the Private tag.
 */
#include "Kykit2/interface/UnderlinedFooterView.h"

#include "platform/uikit/interface/NSLayoutConstraint.h"

namespace kykit {

using namespace uikit;

std::shared_ptr<UnderlinedFooterView> UnderlinedFooterView::make(std::string reuseIdentifier)
{
    return std::make_shared<UnderlinedFooterView>(Private{}, std::move(reuseIdentifier));
}

UnderlinedFooterView::UnderlinedFooterView(Private, std::string reuseIdentifier)
    : UITableViewHeaderFooterView(Private{}, std::move(reuseIdentifier))
{
    auto content = contentView();
    // textView() makes the label on its first call, so this call creates it and every later call
    // returns the same one.
    auto label = textView();
    content->addSubview(label);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto margins = content->layoutMarginsGuide();
    // Negative because the label's bottom sits 20 points above the content's bottom.
    auto bottom = label->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -20);
    // Below required, so that a footer given a height too small for the text squeezes the gap
    // under it rather than breaking the layout.
    bottom->setPriority(750);
    // The sides sit 20 points inside the layout margins and the top 8 points below the content's
    // top edge.
    NSLayoutConstraint::activate({
        label->leftAnchor().constraintEqualTo(margins->leftAnchor(), 20),
        label->rightAnchor().constraintEqualTo(margins->rightAnchor(), -20),
        label->topAnchor().constraintEqualTo(content->topAnchor(), 8),
        bottom,
    });
}

std::shared_ptr<UnderlinedLabel> UnderlinedFooterView::textView()
{
    if (!m_textView) {
        m_textView = UnderlinedLabel::make();
        m_textView->setFont(UIFont::preferredFont(UIFont::TextStyle::footnote));
        m_textView->setTextColor(UIColor::gray());
        m_textView->setBackgroundColor(UIColor::clear());
        m_textView->setTextAlignment(NSTextAlignment::center);
        m_textView->setNumberOfLines(0);
        m_textView->setAdjustsFontSizeToFitWidth(true);
        m_textView->setAdjustsFontForContentSizeCategory(true);
    }
    return m_textView;
}

void UnderlinedFooterView::configure(std::string text, std::vector<UnderlinedText> underlinedTexts)
{
    // The text is set before the links, since applying them works on the current text and does
    // nothing while it is empty.
    auto label = textView();
    label->setText(std::move(text));
    label->setUnderlinedTexts(std::move(underlinedTexts));
}

} // namespace kykit
