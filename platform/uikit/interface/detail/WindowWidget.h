#pragma once
// Inside the interface layer only: the top-level Qt widget of a UIWindow. It owns the window's
// event router, takes the keyboard (Esc, arrows) and tells the window when the desktop resizes or moves it.

#include <memory>

#include "platform/uikit/interface/ViewWidget.h"
#include "platform/uikit/interface/detail/EventRouter.h"

namespace uikit::detail {

class WindowWidget : public ViewWidget {
public:
    explicit WindowWidget(UIWindow* window);
    ~WindowWidget() override;
    EventRouter* router() const { return m_router.get(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    UIWindow* m_window;
    std::unique_ptr<EventRouter> m_router;
};

} // namespace uikit::detail
