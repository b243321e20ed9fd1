#pragma once
// The Qt widget behind each UIView, shared with the interface modules built on this one (a
// surface that paints itself, a benchmark that tells our widgets apart) and with their tests, which
// drive it as Qt would. It paints its view (through the view's transform, about its centre:
// Painting.h) and hands every pointer event to its
// window's event router, which does the platform's own hit testing; so which widget Qt delivers
// an event to does not matter, only where it happened. It forgets its view when the view goes
// first. Owned by its UIView (a subview's widget is a child of its superview's, as Qt wants); main
// thread only.

#include <QImage>
#include <QWidget>

namespace uikit {

class UIView;

class ViewWidget : public QWidget {
public:
    explicit ViewWidget(UIView* view, QWidget* parent = nullptr);

    UIView* view() const { return m_view; }
    void forgetView() { m_view = nullptr; }
    // The view's drawn place, size or transform changed (the widget's geometry is set already).
    virtual void viewGeometryChanged() {}
    // Qt clips child widgets to rectangles only: a view that clips to rounded bounds or to a mask
    // shape gives its widget that shape as a mask, so its subviews' widgets are cut the same way.
    void updateMask();
    // What the view shows changed: repaint, and draw a rasterised view's picture again.
    void contentChanged()
    {
        m_rasterValid = false;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void paintRasterized(QPainter& painter, UIView& view);

    UIView* m_view;
    // A rasterised view's drawing, kept until its content changes.
    QImage m_raster;
    bool m_rasterValid = false;
};

} // namespace uikit
