/*
 * Gives keyboard-operable controls their focus handling. Key presses go first to the control's
 * handler. Focus changes record whether Tab brought the focus, then repaint the widget together
 * with its child widgets. paintFocusFrame draws the style's focus rectangle only for a
 * ControlWidget that holds keyboard focus.
 */
#include "platform/uikit/interface/detail/ControlWidget.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace uikit::detail {

ControlWidget::ControlWidget(UIView* view) : ViewWidget(view)
{
    // StrongFocus takes focus both from Tab and from a click.
    setFocusPolicy(Qt::StrongFocus);
}

void ControlWidget::keyPressEvent(QKeyEvent* event)
{
    // Keys are passed on when the view is gone, when the widget is disabled, when no handler is
    // set, or when the handler returns false.
    if (view() && isEnabled() && m_keys && m_keys(*event)) {
        event->accept();
        return;
    }
    ViewWidget::keyPressEvent(event);
}

namespace {

// The focus ring may be drawn by one of the control's own parts.
void updateWithParts(QWidget& widget)
{
    widget.update();
    for (auto* part : widget.findChildren<QWidget*>())
        part->update();
}

} // namespace

void ControlWidget::focusInEvent(QFocusEvent* event)
{
    // Only Tab and Backtab count, so focus from a click leaves the ring hidden.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    ViewWidget::focusInEvent(event);
    updateWithParts(*this);
}

void ControlWidget::focusOutEvent(QFocusEvent* event)
{
    ViewWidget::focusOutEvent(event);
    updateWithParts(*this);
}

void paintFocusFrame(QPainter& painter, const QWidget& widget, const QRectF& rect)
{
    auto* control = dynamic_cast<const ControlWidget*>(&widget);
    // Any other widget, or a control that took its focus by click, gets no frame.
    if (!control || !control->showsFocus())
        return;
    QStyleOptionFocusRect option;
    option.initFrom(&widget);
    option.rect = rect.toAlignedRect();
    // Both states are set so that the style draws the keyboard focus frame.
    option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    option.backgroundColor = Qt::transparent;
    QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &widget);
}

} // namespace uikit::detail
