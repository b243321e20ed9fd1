#pragma once
// Inside the interface layer only: the widget of a control that the keyboard can operate (a
// switch, a slider, a segmented control). It takes the focus from Tab and from a click, hands
// each key press to its control first (what the control does not take goes on to the window, so
// arrows still swipe when the control has no use for them), and repaints on focus changes so the
// control can draw its focus ring. Main thread only.

#include <functional>

#include <QKeyEvent>

#include "platform/uikit/interface/ViewWidget.h"

namespace uikit::detail {

class ControlWidget : public ViewWidget {
public:
    // Returns true when the control took the key.
    using KeyHandler = std::function<bool(const QKeyEvent&)>;

    explicit ControlWidget(UIView* view);
    void setKeyHandler(KeyHandler handler) { m_keys = std::move(handler); }
    // Whether the focus came from the keyboard (Tab): only then is it shown.
    bool showsFocus() const { return hasFocus() && m_keyboardFocus; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    KeyHandler m_keys;
    bool m_keyboardFocus = false;
};

// Paints the style's focus frame around `rect` when the control's widget shows its focus.
void paintFocusFrame(QPainter& painter, const QWidget& widget, const QRectF& rect);

} // namespace uikit::detail
