#include "platform/uikit/interface/UIWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/detail/ViewWidget.h"
#include "platform/uikit/interface/detail/WindowMarker.h"

namespace uikit {

std::shared_ptr<UIWindow> UIWindow::make(const std::shared_ptr<UIWindowScene>& windowScene)
{
    auto window = std::make_shared<UIWindow>(Private{}, windowScene);
    if (windowScene) {
        std::erase_if(windowScene->m_windows, [](auto& weak) { return weak.expired(); });
        windowScene->m_windows.push_back(window);
    }
    return window;
}

UIWindow::UIWindow(Private, const std::shared_ptr<UIWindowScene>& windowScene)
    : UIView(Private{}, new detail::ViewWidget(this), {0, 0, kDefaultSize.width, kDefaultSize.height})
    , m_windowScene(windowScene)
{
    m_hidden = true;
    detail::markAsWindow(*widget());
    updateTitle();
}

UIWindow::~UIWindow() = default;

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller)
{
    if (controller == m_rootViewController)
        return;
    const bool shown = !isHidden();
    if (m_rootViewController) {
        if (shown)
            m_rootViewController->viewWillDisappear(false);
        m_rootViewController->view()->removeFromSuperview();
        if (shown)
            m_rootViewController->viewDidDisappear(false);
    }
    m_rootViewController = std::move(controller);
    if (!m_rootViewController)
        return;
    auto view = m_rootViewController->view();
    view->setFrame(bounds());
    if (shown)
        m_rootViewController->viewWillAppear(false);
    addSubview(view);
    if (shown)
        m_rootViewController->viewDidAppear(false);
}

void UIWindow::makeKeyAndVisible()
{
    if (auto scene = windowScene())
        scene->m_keyWindow = std::static_pointer_cast<UIWindow>(shared_from_this());
    setHidden(false);
}

bool UIWindow::isKeyWindow() const
{
    auto scene = windowScene();
    return scene && scene->keyWindow().get() == this;
}

void UIWindow::setHidden(bool hidden)
{
    if (hidden == isHidden())
        return;
    auto root = m_rootViewController;
    if (root)
        hidden ? root->viewWillDisappear(false) : root->viewWillAppear(false);
    m_hidden = hidden;
    widget()->setVisible(!hidden);
    if (!hidden)
        reportScale();
    if (root)
        hidden ? root->viewDidDisappear(false) : root->viewDidAppear(false);
}

void UIWindow::bringToFront()
{
    if (isHidden())
        return;
    auto* w = widget();
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    // Platforms without a window stack (offscreen) only complain about raising.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    w->activateWindow();
}

void UIWindow::setFrame(CGRect frame)
{
    widget()->resize(static_cast<int>(frame.width), static_cast<int>(frame.height));
}

void UIWindow::layoutSubviews()
{
    if (m_rootViewController && m_rootViewController->isViewLoaded())
        m_rootViewController->view()->setFrame(bounds());
}

void UIWindow::updateTitle()
{
    auto scene = windowScene();
    widget()->setWindowTitle(QString::fromStdString(scene ? scene->title() : std::string()));
}

void UIWindow::reportScale()
{
    auto* w = widget();
    UIScreen::main().setWindowScale(w->devicePixelRatioF());
    if (auto* handle = w->windowHandle(); handle && !w->property("uikit.scaleWatched").toBool()) {
        w->setProperty("uikit.scaleWatched", true);
        QObject::connect(handle, &QWindow::screenChanged, w, [w] { UIScreen::main().setWindowScale(w->devicePixelRatioF()); });
    }
}

} // namespace uikit
