/*
 * Lays out a bar of bar button items in one row. setItems makes a view per item (its custom view,
 * a system button, or none for spaces) and keeps m_views parallel to m_items, index for index,
 * nulls included. layoutSubviews brings each button's enabled state and tint up to date from its
 * item, measures all fixed widths, then shares the leftover width equally among flexible spaces. A
 * tap on a button is forwarded to its item's action.
 */
#include "platform/uikit/interface/UIToolbar.h"

#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/UILabel.h"

namespace uikit {

namespace {

constexpr UIColor kBarColor{0.97, 0.97, 0.97, 1};
constexpr UIColor kHairlineColor{0, 0, 0, 0.3};
constexpr double kDisabledFade = 0.35;

} // namespace

std::shared_ptr<UIToolbar> UIToolbar::make(CGRect frame)
{
    return std::make_shared<UIToolbar>(Private{}, frame);
}

UIToolbar::UIToolbar(Private, CGRect frame) : UIView(Private{}, frame)
{
    setBackgroundColor(kBarColor);
}

std::shared_ptr<UIButton> UIToolbar::buttonFor(const UIBarButtonItemPtr& item) const
{
    auto button = UIButton::make(UIButtonType::system);
    // An image wins over a title; a done item's title is semibold.
    if (item->image())
        button->setImage(item->image(), UIControlState::normal);
    else
        button->setTitle(item->title(), UIControlState::normal);
    button->titleLabel()->setFont(
        UIFont::systemFont(17, item->style() == UIBarButtonItem::Style::done ? UIFont::Weight::semibold : UIFont::Weight::regular));
    applyItem(*button, *item);
    // The action holds the item weakly: a tap after the item is gone does nothing.
    std::weak_ptr<UIBarButtonItem> weak = item;
    button->addAction([weak](UIControl&) {
        if (auto item = weak.lock())
            item->sendAction();
    }, UIControlEvents::touchUpInside);
    return button;
}

void UIToolbar::applyItem(UIButton& button, const UIBarButtonItem& item)
{
    button.setEnabled(item.isEnabled());
    // Disabled items are greyed; one with a tint of its own fades in that tint, so a clear tint
    // stays invisible either way.
    std::optional<UIColor> tint = item.tintColor();
    if (!item.isEnabled())
        tint = tint ? tint->withAlphaComponent(tint->alpha * kDisabledFade) : UIColor::withWhite(0.5, 0.5);
    button.setTintColor(tint);
    // Also set as the disabled title colour, so a disabled title shows the faded tint.
    button.setTitleColor(tint, UIControlState::disabled);
}

void UIToolbar::setItems(std::vector<UIBarButtonItemPtr> items, Animated)
{
    // Every old view comes off, custom views included, before the new items replace them.
    for (auto& view : m_views)
        if (view)
            view->removeFromSuperview();
    m_items = std::move(items);
    m_views.clear();
    for (const auto& item : m_items) {
        std::shared_ptr<UIView> view;
        if (item && item->customView())
            view = item->customView();
        else if (item && !item->isSpace())
            view = buttonFor(item);
        if (view)
            addSubview(view);
        // Null is pushed for spaces so indexes in m_views keep matching m_items.
        m_views.push_back(view);
    }
    setNeedsLayout();
}

std::shared_ptr<UIView> UIToolbar::viewForItem(const UIBarButtonItemPtr& item) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == item)
            return m_views[i];
    return nullptr;
}

CGSize UIToolbar::sizeThatFits(CGSize size) const
{
    // A width of 0 or less keeps the current width; the height is always kDefaultHeight.
    return {size.width > 0 ? size.width : bounds().width, kDefaultHeight};
}

void UIToolbar::layoutSubviews()
{
    const CGRect b = bounds();
    // Reapplied on each layout so changes to an item's enabled state or tint show after the next
    // layout.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] && !m_items[i]->customView())
            if (auto button = std::dynamic_pointer_cast<UIButton>(m_views[i]))
                applyItem(*button, *m_items[i]);
    // Widths first: buttons their own (or the item's), fixed spaces theirs, flexible ones later.
    std::vector<double> widths(m_items.size(), 0);
    double taken = 2 * kEndMargin;
    int flexible = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto& item = m_items[i];
        if (!item)
            continue;
        if (item->systemItem() == UIBarButtonItem::SystemItem::flexibleSpace) {
            ++flexible;
            continue;
        }
        if (item->systemItem() == UIBarButtonItem::SystemItem::fixedSpace)
            widths[i] = std::max(0.0, item->width());
        else if (item->width() > 0)
            widths[i] = item->width();
        else if (m_views[i])
            widths[i] = item->customView() ? m_views[i]->frame().width : m_views[i]->sizeThatFits({0, 0}).width;
        taken += widths[i];
        // Spacing goes only between two neighbours that both have views, so spaces get none on
        // either side.
        if (i > 0 && m_views[i] && m_views[i - 1])
            taken += kItemSpacing;
    }
    // Example: a 320-point bar with 120 points taken and two flexible spaces gives each 100; a bar
    // too narrow gives them 0.
    const double share = flexible > 0 ? std::max(0.0, b.width - taken) / flexible : 0;
    double x = b.x + kEndMargin;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto& item = m_items[i];
        if (!item)
            continue;
        // The same spacing rule as the measuring pass, so the positions add up to what was
        // measured.
        if (i > 0 && m_views[i] && m_views[i - 1])
            x += kItemSpacing;
        const double width = item->systemItem() == UIBarButtonItem::SystemItem::flexibleSpace ? share : widths[i];
        if (auto& view = m_views[i]) {
            // A custom view keeps its height up to the bar's (the full bar if it has none) and is
            // centred vertically; buttons fill the bar's height.
            const double height = item->customView() ? std::min(b.height, view->frame().height > 0 ? view->frame().height : b.height) : b.height;
            view->setFrame({x, b.y + (b.height - height) / 2, width, height});
        }
        x += width;
    }
}

void UIToolbar::drawContents(CGContext& context)
{
    UIView::drawContents(context);
    const CGRect b = bounds();
    context.setFillColor(kHairlineColor);
    // A half-point hairline along the top edge, drawn over the bar's background.
    context.fill({b.x, b.y, b.width, 0.5});
}

} // namespace uikit
