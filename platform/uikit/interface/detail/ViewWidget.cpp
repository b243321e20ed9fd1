/*
 * Paints a view's background colour into its Qt widget and reruns the view's layout whenever Qt
 * resizes the widget; both steps are skipped once the view has been forgotten.
 */
#include "platform/uikit/interface/detail/ViewWidget.h"

#include <QPainter>

#include "platform/uikit/interface/UIView.h"
#include "platform/uikit/interface/detail/QtValues.h"

namespace uikit::detail {

ViewWidget::ViewWidget(UIView* view, QWidget* parent) : QWidget(parent), m_view(view) {}

void ViewWidget::paintEvent(QPaintEvent*)
{
    // A fully transparent background paints nothing.
    if (!m_view || m_view->backgroundColor().alpha <= 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), qColor(m_view->backgroundColor()));
}

void ViewWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view)
        m_view->runLayout();
}

} // namespace uikit::detail
