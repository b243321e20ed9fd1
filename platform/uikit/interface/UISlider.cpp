/*
 * Drives a float value through the widget style's own slider geometry, so drawing and hit testing
 * agree: styleOption turns a fraction of the range into one of 10000 style steps, thumbRect asks
 * the style where the handle sits, and valueAt inverts that between the handle centres at the two
 * ends. Touches and keys change the value through userSet or handleKey, which send valueChanged;
 * setValue and the range setters only clamp and redraw. m_valueAtTouchDown lets a non-continuous
 * slider report once when the touch ends.
 */
#include "platform/uikit/interface/UISlider.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/detail/ControlWidget.h"
#include "platform/uikit/interface/detail/QtValues.h"

namespace uikit {

namespace {

// The style works in whole steps: enough of them that a drag reads as continuous.
constexpr int kStyleSteps = 10000;
// A finger this close to the handle holds it.
constexpr double kThumbSlop = 10;
constexpr UIColor kMaximumTrack = UIColor::withWhite(0.78, 1);

// The rect starts at the origin because every query here is in the slider's bounds; a fraction of
// 0.25 becomes position 2500, and a fraction outside 0…1 is clamped to an end first.
QStyleOptionSlider styleOption(const QWidget& widget, const CGRect& bounds, double fraction)
{
    QStyleOptionSlider option;
    option.initFrom(&widget);
    option.rect = QRect(0, 0, static_cast<int>(bounds.width), static_cast<int>(bounds.height));
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = kStyleSteps;
    option.sliderPosition = option.sliderValue = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kStyleSteps));
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    option.tickPosition = QSlider::NoTicks;
    option.singleStep = kStyleSteps / 20;
    option.pageStep = kStyleSteps / 5;
    return option;
}

} // namespace

std::shared_ptr<UISlider> UISlider::make(CGRect frame)
{
    auto slider = std::make_shared<UISlider>(Private{}, frame);
    std::weak_ptr<UISlider> weak = slider;
    // Held weakly so the widget does not keep the slider alive; once the slider is gone or
    // disabled the handler reports the key as unhandled.
    static_cast<detail::ControlWidget*>(slider->widget())->setKeyHandler([weak](const QKeyEvent& key) {
        auto self = weak.lock();
        return self && self->isEnabled() && self->handleKey(key.key());
    });
    return slider;
}

UISlider::UISlider(Private, CGRect frame) : UIControl(Private{}, new detail::ControlWidget(this), frame) {}

float UISlider::clamped(float value) const
{
    return std::clamp(value, m_minimum, m_maximum);
}

void UISlider::setValue(float value, Animated)
{
    const float next = clamped(value);
    if (next == m_value)
        return;
    m_value = next;
    setNeedsDisplay();
}

void UISlider::setMinimumValue(float minimum)
{
    m_minimum = minimum;
    // Example: with range 0…1 and value 0.5, setting the minimum to 2 makes both the maximum and
    // the value 2.
    m_maximum = std::max(m_maximum, minimum);
    m_value = clamped(m_value);
    setNeedsDisplay();
}

void UISlider::setMaximumValue(float maximum)
{
    m_maximum = maximum;
    m_minimum = std::min(m_minimum, maximum);
    m_value = clamped(m_value);
    setNeedsDisplay();
}

CGRect UISlider::thumbRect(float value) const
{
    const double range = m_maximum - m_minimum;
    // An empty range draws the handle at the start instead of dividing by zero.
    const double fraction = range > 0 ? (clamped(value) - m_minimum) / range : 0;
    const auto option = styleOption(*widget(), bounds(), fraction);
    return detail::cgRect(QApplication::style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, widget()));
}

float UISlider::valueAt(double x) const
{
    // Handle centres at 10 and 110 with range 0…4 map x 60 to 2, and anything left of 10 to 0; a
    // slider too narrow for the handle to travel, or an empty range, gives the minimum.
    const double start = thumbRect(m_minimum).midX();
    const double end = thumbRect(m_maximum).midX();
    if (end <= start)
        return m_minimum;
    const double fraction = std::clamp((x - start) / (end - start), 0.0, 1.0);
    return clamped(static_cast<float>(m_minimum + fraction * (m_maximum - m_minimum)));
}

void UISlider::userSet(float value)
{
    const float next = clamped(value);
    if (next == m_value)
        return;
    m_value = next;
    setNeedsDisplay();
    if (m_continuous)
        sendActions(UIControlEvents::valueChanged);
}

bool UISlider::handleKey(int key)
{
    // Recognised keys are consumed even when clamping leaves the value unchanged, such as Right at
    // the maximum; only other keys return false.
    const float range = m_maximum - m_minimum;
    float next = m_value;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Down: next -= range / 20; break;
    case Qt::Key_Right:
    case Qt::Key_Up: next += range / 20; break;
    case Qt::Key_PageDown: next -= range / 5; break;
    case Qt::Key_PageUp: next += range / 5; break;
    case Qt::Key_Home: next = m_minimum; break;
    case Qt::Key_End: next = m_maximum; break;
    default: return false;
    }
    next = clamped(next);
    if (next != m_value) {
        m_value = next;
        setNeedsDisplay();
        sendActions(UIControlEvents::valueChanged);
    }
    return true;
}

void UISlider::touchesBegan(const UITouchSet& touches, const UIEvent* event)
{
    UIControl::touchesBegan(touches, event);
    if (!isTracking())
        return;
    m_valueAtTouchDown = m_value;
    const CGPoint at = touches.front()->location(this);
    const CGRect thumb = thumbRect(m_value);
    // Only horizontal distance counts: within 10 points of either side of the handle the finger
    // grabs it, keeping its offset from the centre; anywhere else the value jumps to the finger
    // first.
    const bool onThumb = at.x >= thumb.x - kThumbSlop && at.x <= thumb.maxX() + kThumbSlop;
    m_grabOffset = onThumb ? at.x - thumb.midX() : 0;
    if (!onThumb)
        userSet(valueAt(at.x));
}

void UISlider::touchesMoved(const UITouchSet& touches, const UIEvent* event)
{
    // The slider keeps following a finger that strays off it, as a drag should.
    const bool tracking = isTracking();
    UIControl::touchesMoved(touches, event);
    // Subtracting the grab offset keeps the handle under the same point of the finger: held 4
    // points right of the centre, a finger at x 104 puts the handle's centre at 100.
    if (tracking && !touches.empty())
        userSet(valueAt(touches.front()->location(this).x - m_grabOffset));
}

void UISlider::touchesEnded(const UITouchSet& touches, const UIEvent* event)
{
    // Read before the base call, which ends tracking.
    const bool tracking = isTracking();
    UIControl::touchesEnded(touches, event);
    // Compared with the touch-down value, so a drag from 0.3 to 0.6 and back to 0.3 sends nothing.
    if (tracking && !m_continuous && m_value != m_valueAtTouchDown)
        sendActions(UIControlEvents::valueChanged);
}

void UISlider::touchesCancelled(const UITouchSet& touches, const UIEvent* event)
{
    const bool tracking = isTracking();
    UIControl::touchesCancelled(touches, event);
    // A cancelled drag keeps the value it reached and reports it as a lift would.
    if (tracking && !m_continuous && m_value != m_valueAtTouchDown)
        sendActions(UIControlEvents::valueChanged);
}

void UISlider::drawContents(CGContext& context)
{
    UIView::drawContents(context);
    QPainter& painter = painterOf(context);
    const double range = m_maximum - m_minimum;
    auto option = styleOption(*widget(), bounds(), range > 0 ? (m_value - m_minimum) / range : 0);
    // The style draws its disabled look when disabled, and a pressed handle while tracking.
    if (!isEnabled())
        option.state &= ~QStyle::State_Enabled;
    if (isTracking()) {
        option.activeSubControls = QStyle::SC_SliderHandle;
        option.state |= QStyle::State_Sunken;
    }
    const QColor filled = detail::qColor(tintColor());
    // Both palette groups get the colours so the track looks the same whether or not the window is
    // active.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        option.palette.setColor(group, QPalette::Highlight, filled);
        option.palette.setColor(group, QPalette::Base, detail::qColor(kMaximumTrack));
        option.palette.setColor(group, QPalette::Window, detail::qColor(kMaximumTrack));
    }
    // Restoring afterwards hands the focus frame the painter's earlier settings.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QApplication::style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, widget());
    painter.restore();
    detail::paintFocusFrame(painter, *widget(), QRectF(0, 0, bounds().width, bounds().height).adjusted(1, 1, -1, -1));
}

} // namespace uikit
