#pragma once
// Inside the interface layer only: the Qt widget behind each UIView. It paints the view's
// background, lays out the view's subviews when its size changes (UIView::layoutSubviews), and
// forgets its view when the view goes first. Owned by its UIView (a subview's widget is a child of
// its superview's, as Qt wants); main thread only.

#include <QWidget>

namespace uikit {
class UIView;
}

namespace uikit::detail {

class ViewWidget : public QWidget {
public:
    explicit ViewWidget(UIView* view, QWidget* parent = nullptr);

    UIView* view() const { return m_view; }
    void forgetView() { m_view = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    UIView* m_view;
};

} // namespace uikit::detail
