/*
 * Builds the switch from two subviews that take no touches, a track and a thumb, and keeps two
 * values apart. m_on is the committed value, and m_shownOn is the side the thumb and track colour
 * currently show. Touches move only the shown side. commit sets the value, shows it and sends
 * valueChanged if it changed, whether the change came from a tap, a drag or a key. showSide
 * recolours the track and relays the thumb inside an animation block, or without animation when
 * the switch has no window.
 */
#include "platform/uikit/interface/UISwitch.h"

#include <cmath>

#include <QPainter>

#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/detail/ControlWidget.h"
#include "platform/uikit/interface/detail/QtValues.h"

namespace uikit {

namespace {

constexpr double kThumbInset = 2;
constexpr double kSlideDuration = 0.2;
// A finger that moved less than this along the track tapped.
constexpr double kDragSlop = 6;
constexpr UIColor kOffTrack{120.0 / 255, 120.0 / 255, 128.0 / 255, 0.32};
constexpr double kDisabledAlpha = 0.5;

// The round thumb: white with a soft shadow, drawn by itself so the platform clock can slide it.
class Thumb : public UIView {
public:
    explicit Thumb(Private p) : UIView(p, CGRect{}) {}

protected:
    void drawContents(CGContext& context) override
    {
        QPainter& painter = painterOf(context);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const CGRect b = bounds();
        // The disc is inset 1 point, so its shadow copy, drawn 1 point lower, still fits inside
        // the bounds.
        const QRectF disc(b.x + 1, b.y + 1, b.width - 2, b.height - 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawEllipse(disc.translated(0, 1));
        painter.setBrush(Qt::white);
        painter.setPen(QPen(QColor(0, 0, 0, 25), 0.5));
        painter.drawEllipse(disc);
        painter.restore();
    }
};

// The pill behind the thumb; it also shows the switch's keyboard focus, which the switch itself
// cannot draw above its subviews.
class Track : public UIView {
public:
    explicit Track(Private p) : UIView(p, CGRect{}) {}

protected:
    void drawContents(CGContext& context) override
    {
        // Only the focus frame is painted here. The pill itself is this view's background colour,
        // rounded by the corner radius the switch sets.
        if (auto owner = superview())
            detail::paintFocusFrame(painterOf(context), *owner->widget(), QRectF(0, 0, bounds().width, bounds().height));
    }
};

} // namespace

std::shared_ptr<UISwitch> UISwitch::make(CGRect frame)
{
    // Whatever size the caller passes, the frame keeps only its origin and takes kSize.
    auto control = std::make_shared<UISwitch>(Private{}, CGRect{frame.x, frame.y, kSize.width, kSize.height});
    control->addSubview(control->m_track);
    control->addSubview(control->m_thumb);
    auto* widget = static_cast<detail::ControlWidget*>(control->widget());
    // The key handler holds the switch weakly, so the handler does not keep the switch alive.
    std::weak_ptr<UISwitch> weak = control;
    widget->setKeyHandler([weak](const QKeyEvent& key) {
        auto self = weak.lock();
        // Returning false leaves the key unhandled, both for a disabled switch and for any key
        // other than these three.
        if (!self || !self->isEnabled())
            return false;
        switch (key.key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter: self->commit(!self->m_on); return true;
        default: return false;
        }
    });
    // Paints the initial off side at once, before the switch is in any window.
    control->showSide(false, Animated::no);
    return control;
}

UISwitch::UISwitch(Private, CGRect frame) : UIControl(Private{}, new detail::ControlWidget(this), frame)
{
    m_track = std::make_shared<Track>(Private{});
    // Neither part takes touches, so every touch reaches the switch itself.
    m_track->setUserInteractionEnabled(false);
    // A radius of half the height rounds the track's ends into a pill.
    m_track->layer().setCornerRadius(kSize.height / 2);
    m_thumb = std::make_shared<Thumb>(Private{});
    m_thumb->setUserInteractionEnabled(false);
    // Its size is its own: beside a label in a stack, the label takes the room that is left.
    for (auto axis : {NSLayoutConstraintAxis::horizontal, NSLayoutConstraintAxis::vertical}) {
        setContentHuggingPriority(LayoutPriority::defaultHigh, axis);
        setContentCompressionResistancePriority(LayoutPriority::defaultHigh, axis);
    }
}

void UISwitch::setFrame(CGRect frame)
{
    UIControl::setFrame({frame.x, frame.y, kSize.width, kSize.height});
}

void UISwitch::setOn(bool on, Animated animated)
{
    // Unlike commit, this sends no valueChanged.
    m_on = on;
    showSide(on, animated);
}

void UISwitch::layoutSubviews()
{
    m_track->setFrame({0, 0, kSize.width, kSize.height});
    // With height 31 and inset 2 the thumb is 27 points across. Its x is 51 − 2 − 27 = 22 when on
    // and 2 when off.
    const double diameter = kSize.height - 2 * kThumbInset;
    const double x = m_shownOn ? kSize.width - kThumbInset - diameter : kThumbInset;
    m_thumb->setFrame({x, kThumbInset, diameter, diameter});
}

void UISwitch::showSide(bool on, Animated animated)
{
    m_shownOn = on;
    auto apply = [this] {
        m_track->setBackgroundColor(m_shownOn ? kOnTint : kOffTrack);
        layoutSubviews();
    };
    // Without a window nothing is on screen, so the new side applies at once.
    if (animated == Animated::yes && window())
        UIView::animate(kSlideDuration, apply);
    else
        UIView::performWithoutAnimation(apply);
}

void UISwitch::commit(bool on)
{
    // The comparison must come before the assignment, or changed would always be false.
    const bool changed = on != m_on;
    m_on = on;
    showSide(on, Animated::yes);
    if (changed)
        sendActions(UIControlEvents::valueChanged);
}

void UISwitch::stateDidChange()
{
    // The parts fade, so that the switch's own alpha stays the owner's.
    const double alpha = isEnabled() ? 1 : kDisabledAlpha;
    m_track->setAlpha(alpha);
    m_thumb->setAlpha(alpha);
}

void UISwitch::touchesBegan(const UITouchSet& touches, const UIEvent* event)
{
    UIControl::touchesBegan(touches, event);
    if (!isTracking())
        return;
    // Records where the touch started, so touchesMoved can tell a drag from a tap.
    m_touchStartX = touches.front()->location(this).x;
    m_dragged = false;
}

void UISwitch::touchesMoved(const UITouchSet& touches, const UIEvent* event)
{
    UIControl::touchesMoved(touches, event);
    if (!isTracking() || touches.empty())
        return;
    const double x = touches.front()->location(this).x;
    // Under kDragSlop the touch may still be a tap. Once past it, the touch stays a drag even if
    // the finger comes back.
    if (!m_dragged && std::abs(x - m_touchStartX) < kDragSlop)
        return;
    m_dragged = true;
    // The thumb follows the half the finger is on. For example, x 30 is past 25.5, so it shows on.
    const bool side = x > kSize.width / 2;
    if (side != m_shownOn)
        showSide(side, Animated::yes);
}

void UISwitch::touchesEnded(const UITouchSet& touches, const UIEvent* event)
{
    if (isTracking() && !touches.empty()) {
        const CGPoint at = touches.front()->location(this);
        // A drag commits the side it shows. A tap toggles only if the finger lifts within
        // kTouchSlop of the bounds, so lifting farther away changes nothing.
        if (m_dragged)
            commit(m_shownOn);
        else if (at.x >= -kTouchSlop && at.y >= -kTouchSlop && at.x <= kSize.width + kTouchSlop && at.y <= kSize.height + kTouchSlop)
            commit(!m_on);
    }
    UIControl::touchesEnded(touches, event);
}

void UISwitch::touchesCancelled(const UITouchSet& touches, const UIEvent* event)
{
    // A cancelled drag moves the thumb back to the committed value.
    if (isTracking())
        showSide(m_on, Animated::yes);
    UIControl::touchesCancelled(touches, event);
}

} // namespace uikit
