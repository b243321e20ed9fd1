/*
 * Shows a row of equal-width segments, each with a title and an enabled flag, and one selected
 * index or noSegment. Changes to the segments go through changed, which measures again and
 * redraws. A touch lifting over a segment, or the Left and Right keys from the widget's key
 * handler, both reach userSelect, which sends valueChanged; setSelectedSegmentIndex from code
 * sends nothing. In momentary mode no segment stays selected and every choice sends valueChanged.
 * Each segment is drawn with the Qt style's push-button bevel and label, inside a rounded outline
 * in the tint colour.
 */
#include "platform/uikit/interface/UISegmentedControl.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/detail/ControlWidget.h"
#include "platform/uikit/interface/detail/QtValues.h"

namespace uikit {

namespace {

// The titles use a 13-point medium font with 12 points of padding on each side; disabled parts are
// drawn at 0.4 of their opacity.
constexpr double kFontSize = 13;
constexpr double kTitlePadding = 12;
constexpr double kCornerRadius = 5;
constexpr double kDisabledAlpha = 0.4;

QFont titleFont()
{
    // Measuring and painting both use this font, so the measured widths match the drawn titles.
    return detail::qFont(UIFont::systemFont(kFontSize, UIFont::Weight::medium));
}

} // namespace

std::shared_ptr<UISegmentedControl> UISegmentedControl::make(std::vector<std::string> items)
{
    auto control = std::make_shared<UISegmentedControl>(Private{}, std::move(items));
    std::weak_ptr<UISegmentedControl> weak = control;
    // The handler holds only a weak pointer, so the widget does not keep the control alive. Keys
    // are not taken when the control is gone or disabled.
    static_cast<detail::ControlWidget*>(control->widget())->setKeyHandler([weak](const QKeyEvent& key) {
        auto self = weak.lock();
        return self && self->isEnabled() && self->handleKey(key.key());
    });
    return control;
}

UISegmentedControl::UISegmentedControl(Private, std::vector<std::string> items)
    : UIControl(Private{}, new detail::ControlWidget(this), CGRect{})
{
    // Every segment starts enabled, and the first frame is the intrinsic size at the origin.
    for (auto& title : items)
        m_segments.push_back({std::move(title), true});
    const CGSize size = intrinsicContentSize();
    setFrame({0, 0, size.width, size.height});
}

void UISegmentedControl::changed()
{
    // A title change can change the intrinsic width, so the size is measured again before
    // redrawing.
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UISegmentedControl::insertSegment(std::string title, int index, Animated)
{
    // An index of −3 inserts first and one past the end appends. With segment 1 selected,
    // inserting at 1 moves the selection to 2, so the same segment stays selected.
    index = std::clamp(index, 0, numberOfSegments());
    m_segments.insert(m_segments.begin() + index, {std::move(title), true});
    if (m_selected >= index)
        ++m_selected;
    changed();
}

void UISegmentedControl::removeAllSegments()
{
    m_segments.clear();
    m_selected = noSegment;
    changed();
}

std::optional<std::string> UISegmentedControl::titleForSegment(int index) const
{
    if (index < 0 || index >= numberOfSegments())
        return std::nullopt;
    return m_segments[static_cast<std::size_t>(index)].title;
}

void UISegmentedControl::setTitle(std::string title, int index)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    m_segments[static_cast<std::size_t>(index)].title = std::move(title);
    changed();
}

bool UISegmentedControl::isEnabledForSegment(int index) const
{
    return index >= 0 && index < numberOfSegments() && m_segments[static_cast<std::size_t>(index)].enabled;
}

void UISegmentedControl::setEnabled(bool enabled, int segment)
{
    if (segment < 0 || segment >= numberOfSegments())
        return;
    m_segments[static_cast<std::size_t>(segment)].enabled = enabled;
    setNeedsDisplay();
}

void UISegmentedControl::setSelectedSegmentIndex(int index)
{
    // An index out of range clears the selection; no action is sent.
    m_selected = index >= 0 && index < numberOfSegments() ? index : noSegment;
    setNeedsDisplay();
}

CGRect UISegmentedControl::segmentRect(int index) const
{
    const CGRect b = bounds();
    // Widths are equal whatever the titles: 300 wide with 3 segments gives 100 each, and segment 2
    // starts at x 200.
    const double width = m_segments.empty() ? 0 : b.width / numberOfSegments();
    return {b.x + width * index, b.y, width, b.height};
}

int UISegmentedControl::segmentAt(CGPoint point) const
{
    const CGRect b = bounds();
    if (m_segments.empty() || point.x < b.x || point.x >= b.maxX() || point.y < b.y || point.y >= b.maxY())
        return noSegment;
    // x 250 in 300 wide with 3 segments gives 2; the clamp keeps rounding at the right edge inside
    // the last segment.
    return std::clamp(static_cast<int>((point.x - b.x) / (b.width / numberOfSegments())), 0, numberOfSegments() - 1);
}

CGSize UISegmentedControl::intrinsicContentSize() const
{
    const QFontMetricsF metrics(titleFont());
    double widest = 0;
    for (const auto& segment : m_segments)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(segment.title)));
    // Every segment is as wide as the widest title plus padding: a widest title of 40 gives 64, so
    // 3 segments are 192 wide. With no segments the width is 0.
    return {std::ceil((widest + 2 * kTitlePadding) * numberOfSegments()), kHeight};
}

void UISegmentedControl::userSelect(int index)
{
    // Disabled segments and indexes out of range, such as noSegment from a lift outside the
    // control, do nothing.
    if (!isEnabledForSegment(index))
        return;
    // A momentary control keeps no selection, so every tap sends valueChanged, even on the same
    // segment.
    if (m_momentary) {
        setNeedsDisplay();
        sendActions(UIControlEvents::valueChanged);
        return;
    }
    // A tap on the segment already selected sends nothing.
    if (index == m_selected)
        return;
    m_selected = index;
    setNeedsDisplay();
    sendActions(UIControlEvents::valueChanged);
}

bool UISegmentedControl::handleKey(int key)
{
    if (key != Qt::Key_Left && key != Qt::Key_Right)
        return false;
    const int step = key == Qt::Key_Left ? -1 : 1;
    // Without a selection, Right starts at the first segment and Left at the last; otherwise the
    // search starts at the neighbour. Disabled segments are skipped: with 4 segments, 1 selected
    // and 2 disabled, Right selects 3.
    for (int i = (m_selected == noSegment ? (step > 0 ? -1 : numberOfSegments()) : m_selected) + step; i >= 0 && i < numberOfSegments(); i += step)
        if (isEnabledForSegment(i)) {
            userSelect(i);
            break;
        }
    // At the ends the key is still the control's: it must not turn into a swipe behind it.
    return true;
}

void UISegmentedControl::touchesBegan(const UITouchSet& touches, const UIEvent* event)
{
    UIControl::touchesBegan(touches, event);
    // The pressed segment is recorded only when the base class has started tracking.
    if (isTracking())
        m_pressed = segmentAt(touches.front()->location(this));
    setNeedsDisplay();
}

void UISegmentedControl::touchesMoved(const UITouchSet& touches, const UIEvent* event)
{
    UIControl::touchesMoved(touches, event);
    if (isTracking() && !touches.empty()) {
        m_pressed = segmentAt(touches.front()->location(this));
        setNeedsDisplay();
    }
}

void UISegmentedControl::touchesEnded(const UITouchSet& touches, const UIEvent* event)
{
    // Tracking is read before the base call, because that call may end tracking. The segment is
    // taken where the finger lifts, so lifting outside the control selects nothing.
    const bool tracking = isTracking();
    m_pressed = noSegment;
    if (tracking && !touches.empty())
        userSelect(segmentAt(touches.front()->location(this)));
    UIControl::touchesEnded(touches, event);
    setNeedsDisplay();
}

void UISegmentedControl::touchesCancelled(const UITouchSet& touches, const UIEvent* event)
{
    m_pressed = noSegment;
    UIControl::touchesCancelled(touches, event);
    setNeedsDisplay();
}

void UISegmentedControl::drawContents(CGContext& context)
{
    UIView::drawContents(context);
    QPainter& painter = painterOf(context);
    QStyle* style = QApplication::style();
    const QColor tint = detail::qColor(tintColor());
    const CGRect b = bounds();
    // Inset by half a pixel so the 1-wide pen falls on pixel centres.
    const QRectF outline = QRectF(b.x, b.y, b.width, b.height).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled control dims everything it draws, outline included.
    if (!isEnabled())
        painter.setOpacity(painter.opacity() * kDisabledAlpha);
    QPainterPath shape;
    shape.addRoundedRect(outline, kCornerRadius, kCornerRadius);
    painter.save();
    // Clipping to the rounded shape keeps the square bevels inside the corners.
    painter.setClipPath(shape, Qt::IntersectClip);
    for (int i = 0; i < numberOfSegments(); ++i) {
        const CGRect r = segmentRect(i);
        // A momentary control never shows a segment as selected.
        const bool selected = i == m_selected && !m_momentary;
        const bool pressed = i == m_pressed && isTracking();
        const bool enabled = isEnabledForSegment(i);
        QStyleOptionButton option;
        option.initFrom(widget());
        // Each bevel reaches under its neighbours' edges so that only the outline shows them apart.
        option.rect = QRectF(r.x, r.y, r.width, r.height).adjusted(-2, -2, 2, 2).toAlignedRect();
        option.text = QString::fromStdString(m_segments[static_cast<std::size_t>(i)].title);
        option.state = QStyle::State_None;
        if (enabled && isEnabled())
            option.state |= QStyle::State_Enabled;
        if (selected)
            option.state |= QStyle::State_On;
        if (pressed && enabled)
            option.state |= QStyle::State_Sunken;
        // The fill is the tint when selected; when pressed it is a darker tint if selected, or the
        // tint at alpha 60 if not; otherwise it is transparent.
        QColor fill = selected ? tint : QColor(0, 0, 0, 0);
        if (pressed && enabled)
            fill = selected ? tint.darker(120) : QColor(tint.red(), tint.green(), tint.blue(), 60);
        // Every palette group gets the same colours, so the segments look the same whether the
        // window is active or not.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            option.palette.setColor(group, QPalette::Button, fill);
            option.palette.setColor(group, QPalette::Window, fill);
            option.palette.setColor(group, QPalette::ButtonText, selected ? QColor(Qt::white) : tint);
        }
        painter.save();
        painter.setClipRect(QRectF(r.x, r.y, r.width, r.height), Qt::IntersectClip);
        // Only a filled segment has a bevel: the others show what lies behind the control.
        if (fill.alpha() > 0) {
            painter.fillRect(QRectF(r.x, r.y, r.width, r.height), fill);
            style->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, nullptr);
        }
        painter.setFont(titleFont());
        if (!enabled)
            painter.setOpacity(painter.opacity() * kDisabledAlpha);
        // The label uses the segment's own rect, unlike the enlarged bevel.
        option.rect = QRectF(r.x, r.y, r.width, r.height).toAlignedRect();
        style->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, nullptr);
        painter.restore();
        // A separator line in the tint colour is drawn at the left edge of every segment except
        // the first.
        if (i > 0) {
            painter.setPen(QPen(tint, 1));
            painter.drawLine(QPointF(r.x, b.y), QPointF(r.x, b.maxY()));
        }
    }
    painter.restore();
    painter.setPen(QPen(tint, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, kCornerRadius, kCornerRadius);
    painter.restore();
    // Drawn after the last restore, so the focus frame is neither dimmed nor clipped to the
    // rounded shape.
    detail::paintFocusFrame(painter, *widget(), QRectF(b.x, b.y, b.width, b.height).adjusted(2, 2, -2, -2));
}

} // namespace uikit
