/*
 * Holds the presented screen over the presenter and moves it in and out. The constructor styles
 * the content by presentation style. layoutSubviews puts the content at its resting or away frame,
 * as m_away says. show and hide flip that flag and animate between the two frames, or fade the
 * custom style.
 */
#include "platform/uikit/interface/detail/PresentationContainer.h"

namespace uikit::detail {

std::shared_ptr<PresentationContainer> PresentationContainer::make(UIModalPresentationStyle style, std::shared_ptr<UIView> content)
{
    return std::make_shared<PresentationContainer>(Private{}, style, std::move(content));
}

PresentationContainer::PresentationContainer(Private, UIModalPresentationStyle style, std::shared_ptr<UIView> content)
    : UIView(Private{}, CGRect{}), m_style(style), m_content(std::move(content))
{
    // The backdrop starts transparent so show can fade it in; added before the content, it lies
    // under the card.
    if (isSheet()) {
        m_dim = UIView::make();
        m_dim->setBackgroundColor(UIColor::black().withAlphaComponent(0.4));
        m_dim->setAlpha(0);
        addSubview(m_dim);
        m_content->layer().setCornerRadius(10);
        m_content->layer().setMaskedCorners(CACornerMask::layerMinXMinYCorner | CACornerMask::layerMaxXMinYCorner);
        m_content->setClipsToBounds(true);
    }
    // Lets the frames set in layoutSubviews and show hold through a layout pass instead of being
    // solved from constraints.
    m_content->setTranslatesAutoresizingMaskIntoConstraints(true);
    addSubview(m_content);
}

bool PresentationContainer::isSheet() const
{
    return m_style == UIModalPresentationStyle::pageSheet || m_style == UIModalPresentationStyle::formSheet
        || m_style == UIModalPresentationStyle::popover || m_style == UIModalPresentationStyle::automatic;
}

CGRect PresentationContainer::restingFrame() const
{
    const CGRect b = bounds();
    if (!isSheet())
        return b;
    // Example: a safe-area top of 47 in bounds 844 high puts the card at y 57, 787 high; the
    // height never drops below 0.
    const double top = safeAreaInsets().top + kSheetTopGap;
    return {0, top, b.width, std::max(0.0, b.height - top)};
}

CGRect PresentationContainer::awayFrame() const
{
    CGRect frame = restingFrame();
    // Every style but custom parks the card just below the bottom edge; custom keeps its frame and
    // fades instead.
    if (m_style != UIModalPresentationStyle::custom)
        frame.y = bounds().height;
    return frame;
}

void PresentationContainer::layoutSubviews()
{
    if (m_dim)
        m_dim->setFrame(bounds());
    m_content->setFrame(m_away ? awayFrame() : restingFrame());
}

void PresentationContainer::show(Animated animated, std::function<void()> done)
{
    // Settles pending layout while m_away is still true, so an animated card starts from its away
    // frame.
    layoutIfNeeded();
    m_away = false;
    if (animated == Animated::no) {
        if (m_dim)
            m_dim->setAlpha(1);
        m_content->setAlpha(1);
        m_content->setFrame(restingFrame());
        done();
        return;
    }
    if (m_style == UIModalPresentationStyle::custom)
        m_content->setAlpha(0);
    UIView::animate(kDuration, [this] {
        if (m_dim)
            m_dim->setAlpha(1);
        m_content->setAlpha(1);
        m_content->setFrame(restingFrame());
    }, [done = std::move(done)](bool) { done(); });
}

void PresentationContainer::hide(Animated animated, std::function<void()> done)
{
    m_away = true;
    // Without animation nothing moves here; the next layoutSubviews puts the content at its away
    // frame.
    if (animated == Animated::no) {
        done();
        return;
    }
    // The completion holds this reference, so the container lives until done has run.
    auto self = shared_from_this();
    UIView::animate(kDuration, [this] {
        if (m_dim)
            m_dim->setAlpha(0);
        if (m_style == UIModalPresentationStyle::custom)
            m_content->setAlpha(0);
        else
            m_content->setFrame(awayFrame());
    }, [self, done = std::move(done)](bool) { done(); });
}

} // namespace uikit::detail
