/*
 * Keeps a button's title, title colour, image and background image per control state, found by
 * falling back to the selected entry and then the normal one. Each setter, and each change of
 * state or tint, runs refresh. Refresh copies the current state's title and image into the label
 * and the image view and sets their alpha. layoutSubviews then centres image and title as one row,
 * and drawContents paints the background image over the bounds.
 */
#include "platform/uikit/interface/UIButton.h"

#include <cmath>

#include "platform/uikit/interface/Painting.h"

namespace uikit {

namespace {

constexpr double kTitleFontSize = 15;
constexpr double kHighlightedFade = 0.2;
constexpr double kHighlightedDarken = 0.6;
constexpr double kDisabledDim = 0.4;

} // namespace

template <class T>
std::optional<T> UIButton::lookup(const std::map<unsigned, T>& values, UIControlState state)
{
    // Looks for the exact state, then for selected alone when the state includes selected, then
    // for normal (key 0). For highlighted plus selected, with titles only for normal and selected,
    // the selected title wins. An entry for disabled alone is never used for disabled plus
    // selected.
    const auto key = static_cast<unsigned>(state);
    if (auto it = values.find(key); it != values.end())
        return it->second;
    if (has(state, UIControlState::selected))
        if (auto it = values.find(static_cast<unsigned>(UIControlState::selected)); it != values.end())
            return it->second;
    if (auto it = values.find(0u); it != values.end())
        return it->second;
    return std::nullopt;
}

std::shared_ptr<UIButton> UIButton::make(UIButtonType type)
{
    auto button = std::make_shared<UIButton>(Private{}, type);
    // Makes a new button match its state before anything is set.
    button->refresh();
    return button;
}

// Starts with a zero frame; both subviews stay hidden until refresh finds a title or an image.
UIButton::UIButton(Private, UIButtonType type) : UIControl(Private{}, CGRect{}), m_type(type)
{
    m_titleLabel = UILabel::make();
    m_titleLabel->setFont(UIFont::systemFont(kTitleFontSize));
    m_titleLabel->setTextAlignment(NSTextAlignment::center);
    m_titleLabel->setHidden(true);
    m_imageView = UIImageView::make();
    m_imageView->setContentMode(UIViewContentMode::scaleAspectFit);
    m_imageView->setHidden(true);
    // Here, not in the factory: a subclass made through a factory of its own has them too.
    addSubview(m_imageView);
    addSubview(m_titleLabel);
}

void UIButton::setTitle(std::optional<std::string> title, UIControlState state)
{
    // No value removes the state's entry, so that state falls back through lookup. The intrinsic
    // size is reset because the title's measured size feeds it.
    if (title)
        m_titles[static_cast<unsigned>(state)] = std::move(*title);
    else
        m_titles.erase(static_cast<unsigned>(state));
    refresh();
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

std::optional<std::string> UIButton::title(UIControlState state) const
{
    return lookup(m_titles, state);
}

void UIButton::setTitleColor(std::optional<UIColor> color, UIControlState state)
{
    if (color)
        m_titleColors[static_cast<unsigned>(state)] = *color;
    else
        m_titleColors.erase(static_cast<unsigned>(state));
    refresh();
}

UIColor UIButton::titleColor(UIControlState state) const
{
    if (auto color = lookup(m_titleColors, state))
        return *color;
    // With no colour set, a system button is half-transparent mid grey when disabled and its tint
    // otherwise; other types are white.
    if (m_type == UIButtonType::system)
        return has(state, UIControlState::disabled) ? UIColor::withWhite(0.5, 0.5) : tintColor();
    return UIColor::white();
}

void UIButton::setImage(UIImagePtr image, UIControlState state)
{
    if (image)
        m_images[static_cast<unsigned>(state)] = std::move(image);
    else
        m_images.erase(static_cast<unsigned>(state));
    refresh();
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

UIImagePtr UIButton::image(UIControlState state) const
{
    return lookup(m_images, state).value_or(nullptr);
}

void UIButton::setBackgroundImage(UIImagePtr image, UIControlState state)
{
    // Only a redraw is needed, because drawContents paints the background and sizing ignores it.
    if (image)
        m_backgrounds[static_cast<unsigned>(state)] = std::move(image);
    else
        m_backgrounds.erase(static_cast<unsigned>(state));
    setNeedsDisplay();
}

UIImagePtr UIButton::backgroundImage(UIControlState state) const
{
    return lookup(m_backgrounds, state).value_or(nullptr);
}

void UIButton::setImageEdgeInsets(UIEdgeInsets insets)
{
    m_imageInsets = insets;
    setNeedsLayout();
}

void UIButton::setAdjustsImageWhenHighlighted(bool adjusts)
{
    m_adjustsHighlighted = adjusts;
    refresh();
}

void UIButton::setAdjustsImageWhenDisabled(bool adjusts)
{
    m_adjustsDisabled = adjusts;
    refresh();
}

void UIButton::stateDidChange()
{
    // The new state's title or image may differ in size, so layout runs again as well.
    refresh();
    setNeedsLayout();
}

void UIButton::tintColorDidChange()
{
    refresh();
}

void UIButton::refresh()
{
    const UIControlState now = state();
    const auto title = this->title(now);
    m_titleLabel->setText(title.value_or(""));
    m_titleLabel->setTextColor(titleColor(now));
    // An empty title hides the label too, which makes titleSize zero so that layoutSubviews treats
    // the image as standing alone.
    m_titleLabel->setHidden(!title || title->empty());
    UIImagePtr picture = image(now);
    // A system button shows its images as templates in its tint.
    if (picture && m_type == UIButtonType::system && picture->renderingMode() == UIImage::RenderingMode::automatic)
        picture = picture->withRenderingMode(UIImage::RenderingMode::alwaysTemplate);
    m_imageView->setImage(picture);
    m_imageView->setHidden(!picture);
    double imageAlpha = 1;
    double contentAlpha = 1;
    // A system button fades both image and title to 0.2 when highlighted. Other types change only
    // the image: 0.6 when highlighted and 0.4 when disabled, each only if its adjust flag is on.
    // Disabled wins because it is set last.
    if (m_type == UIButtonType::system) {
        if (isHighlighted())
            contentAlpha = kHighlightedFade;
    } else {
        if (isHighlighted() && m_adjustsHighlighted)
            imageAlpha = kHighlightedDarken;
        if (!isEnabled() && m_adjustsDisabled)
            imageAlpha = kDisabledDim;
    }
    m_imageView->setAlpha(imageAlpha * contentAlpha);
    m_titleLabel->setAlpha(contentAlpha);
    setNeedsDisplay();
}

CGSize UIButton::titleSize() const
{
    if (m_titleLabel->isHidden())
        return {0, 0};
    const CGSize size = m_titleLabel->sizeThatFits({0, 0});
    // Rounded up to whole points: 57.3 by 17.9 becomes 58 by 18.
    return {std::ceil(size.width), std::ceil(size.height)};
}

CGSize UIButton::intrinsicContentSize() const
{
    const UIImagePtr picture = currentImage();
    const CGSize title = titleSize();
    // Image and title sit side by side. A system button with a title is at least 30 tall, and
    // otherwise 12 taller than its content: an 18-point title gives 30, a 24-point one 36.
    double width = title.width + (picture ? picture->width() : 0);
    double height = std::max(title.height, picture ? picture->height() : 0.0);
    if (m_type == UIButtonType::system && title.height > 0)
        height = std::max(30.0, height + 12);
    return {width, height};
}

CGSize UIButton::sizeThatFits(CGSize) const
{
    return intrinsicContentSize();
}

void UIButton::layoutSubviews()
{
    const CGRect content = bounds();
    const UIImagePtr picture = currentImage();
    const CGSize title = titleSize();
    CGSize imageSize = picture ? CGSize{picture->width(), picture->height()} : CGSize{};
    if (picture && title.width <= 0) {
        // An image alone sits in the bounds less its insets, shrunk to fit.
        const CGRect room = insetRect(content, m_imageInsets);
        // The scale is at most 1, so the image only shrinks: a 40 by 40 image in a 30 by 30 room
        // scales by 0.75.
        const double scale = std::min({1.0, imageSize.width > 0 ? room.width / imageSize.width : 1.0,
            imageSize.height > 0 ? room.height / imageSize.height : 1.0});
        imageSize = {imageSize.width * scale, imageSize.height * scale};
        m_imageView->setFrame({room.midX() - imageSize.width / 2, room.midY() - imageSize.height / 2, imageSize.width, imageSize.height});
        return;
    }
    // With a title, the image is fitted to the height only, and the title gets whatever width the
    // image leaves.
    const double scale = std::min({1.0, imageSize.height > 0 ? content.height / imageSize.height : 1.0});
    imageSize = {imageSize.width * scale, imageSize.height * scale};
    const double titleWidth = std::min(title.width, std::max(0.0, content.width - imageSize.width));
    // In a 100 by 30 button with a 20 by 20 image and a 50-wide title, left is 15, so the image
    // spans 15 to 35 and the title 35 to 85. The insets only shift the image.
    const double left = content.midX() - (imageSize.width + titleWidth) / 2;
    if (picture)
        m_imageView->setFrame({left + m_imageInsets.left - m_imageInsets.right, content.midY() - imageSize.height / 2
                + m_imageInsets.top - m_imageInsets.bottom, imageSize.width, imageSize.height});
    m_titleLabel->setFrame({left + imageSize.width, content.midY() - title.height / 2, titleWidth, title.height});
}

void UIButton::drawContents(CGContext& context)
{
    // The view's own drawing comes first, so the background image, stretched to the bounds and
    // given the tint, lies over it.
    UIView::drawContents(context);
    if (auto background = currentBackgroundImage()) {
        const CGRect b = bounds();
        const UIColor tint = tintColor();
        paintImage(painterOf(context), *background, QRectF(b.x, b.y, b.width, b.height), &tint);
    }
}

} // namespace uikit
