/*
 * Draws a blur or a vibrancy blend for the view. make adds the content view and calls applyEffect,
 * which installs or drops the blend on the content widget and starts or stops refreshing. While a
 * blur is shown in a window, a timer calls refresh, which captures what lies behind, box-blurs it
 * into the Backdrop and asks for a redraw. drawContents then paints that copy and the style's
 * tint, clipped to the bounds.
 */
#include "platform/uikit/interface/UIVisualEffectView.h"

#include <cmath>

#include <QGraphicsEffect>
#include <QPainter>

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "platform/uikit/interface/detail/Backdrop.h"

namespace uikit {

namespace {

// Blends the content over what is already drawn behind it, so that its colours show through.
class VibrancyEffect : public QGraphicsEffect {
protected:
    // The source pixmap is in device coordinates, so the world transform is cleared to place it
    // exactly at Qt's offset. Screen only lightens what lies beneath, and save/restore keeps both
    // settings out of later drawing.
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap content = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->setCompositionMode(QPainter::CompositionMode_Screen);
        painter->drawPixmap(offset, content);
        painter->restore();
    }
};

QColor tint(UIBlurEffectStyle style)
{
    switch (style) {
    case UIBlurEffectStyle::dark: return QColor(18, 18, 20, 160);
    case UIBlurEffectStyle::light: return QColor(255, 255, 255, 90);
    case UIBlurEffectStyle::extraLight: return QColor(250, 250, 252, 170);
    }
    return Qt::transparent;
}

bool shownInWindow(const UIView& view)
{
    // updateRefreshing checks only this view's own flag, but this also walks every superview, so a
    // blur inside a hidden container takes no copies.
    if (!view.window())
        return false;
    for (const UIView* v = &view; v; v = v->superview().get())
        if (v->isHidden())
            return false;
    return true;
}

} // namespace

std::shared_ptr<UIVisualEffectView> UIVisualEffectView::make(std::shared_ptr<UIVisualEffect> effect)
{
    auto view = std::make_shared<UIVisualEffectView>(Private{}, std::move(effect));
    // These steps run here rather than in the constructor, so the view is already held by a shared
    // pointer; updateRefreshing calls shared_from_this when it starts a timer.
    view->addSubview(view->m_contentView);
    view->applyEffect();
    return view;
}

UIVisualEffectView::UIVisualEffectView(Private, std::shared_ptr<UIVisualEffect> effect)
    : UIView(Private{}, CGRect{}), m_effect(std::move(effect)), m_contentView(UIView::make()),
      m_backdrop(std::make_unique<detail::Backdrop>())
{
}

UIVisualEffectView::~UIVisualEffectView()
{
    if (m_timer)
        m_timer->invalidate();
}

void UIVisualEffectView::applyEffect()
{
    // A VibrancyEffect is added only when none is installed, so repeated calls keep the one
    // already there. The backdrop is emptied so a copy taken for an earlier effect is not drawn.
    const bool vibrant = std::dynamic_pointer_cast<UIVibrancyEffect>(m_effect) != nullptr;
    // The widget owns its effect; setting another (or none) deletes the one before.
    if (vibrant && !m_contentView->widget()->graphicsEffect())
        m_contentView->widget()->setGraphicsEffect(new VibrancyEffect);
    else if (!vibrant)
        m_contentView->widget()->setGraphicsEffect(nullptr);
    *m_backdrop = {};
    updateRefreshing();
    setNeedsDisplay();
}

void UIVisualEffectView::layoutSubviews()
{
    m_contentView->setFrame(bounds());
}

void UIVisualEffectView::didMoveToWindow()
{
    updateRefreshing();
}

void UIVisualEffectView::setHidden(bool hidden)
{
    UIView::setHidden(hidden);
    updateRefreshing();
}

void UIVisualEffectView::updateRefreshing()
{
    const bool wanted = std::dynamic_pointer_cast<UIBlurEffect>(m_effect) && window() && !isHidden();
    // Past this check, wanted being false implies a timer is running, so m_timer is set when it is
    // invalidated.
    if (wanted == static_cast<bool>(m_timer))
        return;
    if (!wanted) {
        m_timer->invalidate();
        m_timer.reset();
        return;
    }
    // Both callbacks hold only a weak pointer, so neither the queue nor the timer keeps the view
    // alive, and a call after destruction does nothing.
    std::weak_ptr<UIVisualEffectView> weak = std::static_pointer_cast<UIVisualEffectView>(shared_from_this());
    // The first copy comes at the next turn, once the window has laid the view out.
    foundation::DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock())
            self->refresh();
    });
    m_timer = foundation::Timer::scheduledTimer(kRefreshInterval, foundation::Timer::Repeats::yes, [weak](foundation::Timer&) {
        if (auto self = weak.lock())
            self->refresh();
    });
}

void UIVisualEffectView::refresh()
{
    // The queued first copy may arrive after the timer was stopped, hence the m_timer check.
    if (!m_timer || !shownInWindow(*this))
        return;
    // The capture reaches 2 × 16 = 32 points beyond the view; the clip in drawContents trims that
    // margin again.
    const double margin = 2 * kBlurRadius;
    auto capture = detail::captureBehind(*this, margin);
    // An unchanged image in an unchanged region leaves the blur, m_updates and the display as they
    // are.
    if (capture.image.isNull() || (capture.image == m_backdrop->captured && capture.region == m_backdrop->blurredRect))
        return;
    // Half the blur radius, in the backdrop's pixels, and never below 1. With a scale of 0.5, this
    // is lround(16 × 0.5 / 2) = 4.
    const int radius = std::max(1, static_cast<int>(std::lround(kBlurRadius * detail::Backdrop::kScale / 2)));
    m_backdrop->blurred = detail::boxBlur(capture.image, radius);
    m_backdrop->captured = std::move(capture.image);
    m_backdrop->blurredRect = capture.region;
    ++m_updates;
    setNeedsDisplay();
}

void UIVisualEffectView::drawContents(CGContext& context)
{
    UIView::drawContents(context);
    auto blur = std::dynamic_pointer_cast<UIBlurEffect>(m_effect);
    if (!blur)
        return;
    QPainter& painter = painterOf(context);
    const CGRect b = bounds();
    const QRectF rect(b.x, b.y, b.width, b.height);
    painter.save();
    // The blurred copy covers more than the bounds, so it is clipped. The tint is painted even
    // before the first copy exists.
    painter.setClipRect(rect, Qt::IntersectClip);
    if (!m_backdrop->blurred.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(m_backdrop->blurredRect, m_backdrop->blurred);
    }
    painter.fillRect(rect, tint(blur->style()));
    painter.restore();
}

} // namespace uikit
