/*
 * Lays out a navigation bar whose 44-point content strip sits at the bottom of its bounds, with a
 * half-point hairline at the very bottom. The back button and left items flow rightwards from an
 * 8-point inset, right items and custom views flow leftwards from the opposite inset, and the
 * title is centred in the room left between them. show() rebuilds every item view from a
 * navigation item and asks for layout; layoutSubviews() then sizes each view to fit.
 */
#include "platform/uikit/interface/UINavigationBar.h"

namespace uikit {

namespace {

constexpr double kSideInset = 8;
constexpr double kButtonGap = 8;

} // namespace

std::shared_ptr<UINavigationBar> UINavigationBar::make()
{
    auto bar = std::make_shared<UINavigationBar>(Private{});
    bar->addSubview(bar->m_hairline);
    bar->addSubview(bar->m_title);
    bar->addSubview(bar->m_back);
    return bar;
}

UINavigationBar::UINavigationBar(Private) : UIView(Private{}, CGRect{})
{
    setBackgroundColor(UIColor::withWhite(0.97, 1));
    m_title = UILabel::make();
    m_title->setFont(UIFont::systemFont(17, UIFont::Weight::semibold));
    m_title->setTextAlignment(NSTextAlignment::center);
    m_back = UIButton::make(UIButtonType::system);
    m_back->titleLabel()->setFont(UIFont::systemFont(17));
    // Hidden until show() decides whether a back button belongs.
    m_back->setHidden(true);
    m_hairline = UIView::make();
    m_hairline->setBackgroundColor(UIColor::withWhite(0, 0.3));
}

// Builds a system button for a bar item: an image takes precedence over the title, done items get
// a semibold font, and a tap forwards to the item's action. The weak capture keeps the button from
// owning its item.
std::shared_ptr<UIButton> UINavigationBar::buttonFor(const UIBarButtonItemPtr& item)
{
    auto button = UIButton::make(UIButtonType::system);
    if (item->image())
        button->setImage(item->image(), UIControlState::normal);
    else
        button->setTitle(item->title(), UIControlState::normal);
    button->titleLabel()->setFont(UIFont::systemFont(17, item->style() == UIBarButtonItem::Style::done ? UIFont::Weight::semibold : UIFont::Weight::regular));
    button->setEnabled(item->isEnabled());
    std::weak_ptr<UIBarButtonItem> weak = item;
    button->addAction([weak](UIControl&) {
        if (auto item = weak.lock())
            item->sendAction();
    }, UIControlEvents::touchUpInside);
    return button;
}

void UINavigationBar::show(UINavigationItem& item, const std::string& title, const std::optional<std::string>& backTitle,
    std::function<void()> back)
{
    m_title->setText(title);
    for (auto& button : m_left)
        button->removeFromSuperview();
    for (auto& button : m_right)
        button->removeFromSuperview();
    for (auto& view : m_customViews)
        view->removeFromSuperview();
    m_left.clear();
    m_right.clear();
    m_customViews.clear();
    // Custom views go into one list whatever side they came from, and layoutSubviews places them
    // from the right, after the right buttons.
    auto place = [&](const UIBarButtonItemPtr& barItem, std::vector<std::shared_ptr<UIButton>>& into) {
        if (auto custom = barItem->customView()) {
            m_customViews.push_back(custom);
            addSubview(custom);
            return;
        }
        auto button = buttonFor(barItem);
        into.push_back(button);
        addSubview(button);
    };
    if (auto left = item.leftBarButtonItem())
        place(left, m_left);
    for (const auto& right : item.rightBarButtonItems())
        place(right, m_right);
    // A back button appears only with a back action, when the item does not hide it, and when no
    // left button and no custom view of either side is shown.
    const bool showsBack = back && !item.hidesBackButton() && m_left.empty() && m_customViews.empty();
    // A fresh back button each time keeps no stale action.
    m_back->removeFromSuperview();
    m_back = UIButton::make(UIButtonType::system);
    m_back->titleLabel()->setFont(UIFont::systemFont(17));
    m_back->setHidden(!showsBack);
    if (showsBack) {
        // With no back title the button reads "‹ Back".
        m_back->setTitle("\u2039 " + backTitle.value_or("Back"), UIControlState::normal);
        m_back->addAction([back = std::move(back)](UIControl&) { back(); }, UIControlEvents::touchUpInside);
    }
    addSubview(m_back);
    setNeedsLayout();
}

void UINavigationBar::layoutSubviews()
{
    const CGRect b = bounds();
    m_hairline->setFrame({0, b.height - 0.5, b.width, 0.5});
    // Content sits at the bottom, so any extra height above it, such as the safe area's top, shows
    // only the background.
    const double top = b.height - kContentHeight;
    double left = kSideInset;
    auto placeLeft = [&](UIView& view) {
        const CGSize size = view.sizeThatFits({0, 0});
        view.setFrame({left, top + (kContentHeight - size.height) / 2, size.width, size.height});
        left += size.width + kButtonGap;
    };
    if (!m_back->isHidden())
        placeLeft(*m_back);
    for (auto& button : m_left)
        placeLeft(*button);
    double right = b.width - kSideInset;
    for (auto& button : m_right) {
        const CGSize size = button->sizeThatFits({0, 0});
        right -= size.width;
        button->setFrame({right, top + (kContentHeight - size.height) / 2, size.width, size.height});
        right -= kButtonGap;
    }
    for (auto& view : m_customViews) {
        const CGSize size = view->sizeThatFits({0, 0});
        right -= size.width;
        view->setFrame({right, top + (kContentHeight - size.height) / 2, size.width, size.height});
        right -= kButtonGap;
    }
    // The title stays centred while it clears the buttons on both sides.
    const double room = std::max(0.0, std::min(b.width / 2 - left, right - b.width / 2)) * 2;
    const CGSize title = m_title->sizeThatFits({0, 0});
    // Example: at width 375 with the left edge at 76 after the back button and the right edge at
    // 319 after one 40-point button, the sides leave 111.5 and 131.5 from the centre. The title
    // therefore gets at most 223 points, and a longer title is narrowed to that.
    const double width = std::min(title.width, room);
    m_title->setFrame({b.width / 2 - width / 2, top + (kContentHeight - title.height) / 2, width, title.height});
}

} // namespace uikit
