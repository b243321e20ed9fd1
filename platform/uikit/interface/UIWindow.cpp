/*
 * Wraps a scene's view tree in a desktop top-level window. make registers the window weakly with
 * its scene. setRootViewController and addFillingView add views that layoutSubviews keeps at the
 * bounds, and widgetResized keeps those bounds equal to the widget's size. On the first show,
 * setHidden calls fitToDesktop to size the window to the screen's work area;
 * desktopGeometryChanged refits it while that first size is kept. Esc and Return go to the
 * controller found by presentedOnTop.
 */
#include "platform/uikit/interface/UIWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/OpenFailureViewController.h"
#include "platform/uikit/interface/detail/ViewAccess.h"
#include "platform/uikit/interface/detail/WindowMarker.h"
#include "platform/uikit/interface/detail/WindowWidget.h"

namespace uikit {

namespace {

// A weak pointer in a function-local static: keyWindow never keeps a closed window alive, and
// gives none once it is gone.
std::weak_ptr<UIWindow>& lastKeyWindow()
{
    static std::weak_ptr<UIWindow> window;
    return window;
}

} // namespace

std::shared_ptr<UIWindow> UIWindow::make(const std::shared_ptr<UIWindowScene>& windowScene)
{
    auto window = std::make_shared<UIWindow>(Private{}, windowScene);
    if (windowScene) {
        // Expired entries are pruned at each registration, so dead windows don't pile up in the
        // scene's list.
        std::erase_if(windowScene->m_windows, [](auto& weak) { return weak.expired(); });
        windowScene->m_windows.push_back(window);
    }
    return window;
}

UIWindow::UIWindow(Private, const std::shared_ptr<UIWindowScene>& windowScene)
    : UIView(Private{}, new detail::WindowWidget(this), {0, 0, kDefaultSize.width, kDefaultSize.height})
    , m_windowScene(windowScene)
{
    // Windows start hidden, and setHidden(false) relies on this to run the first show's fitting.
    m_hidden = true;
    detail::markAsWindow(*widget());
    // Giving the widget its first frame marked it as placed by the program, which asks the window
    // manager for that exact spot (0, 0: the title bar off the screen). The window manager places it.
    widget()->setAttribute(Qt::WA_Moved, false);
    updateTitle();
    applySizeRestrictions();
}

UIWindow::~UIWindow() = default;

std::shared_ptr<UIWindow> UIWindow::keyWindow()
{
    return lastKeyWindow().lock();
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller)
{
    if (controller == m_rootViewController)
        return;
    // Read once: the old root hears that it disappears, and the new one that it appears, only
    // while the window is shown.
    const bool shown = !isHidden();
    if (m_rootViewController) {
        if (shown)
            m_rootViewController->beginAppearanceTransition(false, Animated::no);
        // Removed from the filling views first, so layoutSubviews no longer sizes the old root's
        // view.
        removeFillingView(m_rootViewController->view());
        m_rootViewController->view()->removeFromSuperview();
        if (shown)
            m_rootViewController->endAppearanceTransition();
    }
    m_rootViewController = std::move(controller);
    if (!m_rootViewController)
        return;
    auto view = m_rootViewController->view();
    view->setFrame(bounds());
    if (shown)
        m_rootViewController->beginAppearanceTransition(true, Animated::no);
    // Index 0 and the front of the filling views keep the root beneath screens later added with
    // addFillingView.
    insertSubview(view, 0);
    m_fillingViews.insert(m_fillingViews.begin(), view);
    // Laid out before endAppearanceTransition, so the new root has its size when it hears it
    // appeared.
    layoutIfNeeded();
    if (shown)
        m_rootViewController->endAppearanceTransition();
}

void UIWindow::makeKeyAndVisible()
{
    // The key window is where the program speaks to the person: an opening that failed is told
    // there.
    UIApplication::shared().setOpenFailurePresenter(&OpenFailureViewController::presentOverKeyWindow);
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    if (auto scene = windowScene())
        scene->m_keyWindow = self;
    lastKeyWindow() = self;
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
        root->beginAppearanceTransition(!hidden, Animated::no);
    m_hidden = hidden;
    // std::exchange returns the old flag, so fitToDesktop runs on the first show only, and
    // m_hidden is already false by then.
    if (!hidden && !std::exchange(m_shownBefore, true))
        fitToDesktop();
    widget()->setVisible(!hidden);
    if (!hidden) {
        reportScale();
        layoutIfNeeded();
    }
    if (root)
        root->endAppearanceTransition();
}

void UIWindow::bringToFront()
{
    if (isHidden())
        return;
    auto* w = widget();
    // Clears only the minimised bit, so a maximised or full-screen state survives.
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    // Platforms without a window stack (offscreen) only complain about raising.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    w->activateWindow();
}

void UIWindow::setFrame(CGRect frame)
{
    // Marking the window as sized by the program stops fitToDesktop, and dropping the first size
    // stops desktopGeometryChanged from refitting.
    m_sizedByProgram = true;
    m_firstSize.reset();
    widget()->resize(static_cast<int>(frame.width), static_cast<int>(frame.height));
    widgetResized();
}

CGSize UIWindow::firstSize(CGSize available, UIEdgeInsets frameMargins)
{
    const double width = available.width - frameMargins.left - frameMargins.right;
    const double height = available.height - frameMargins.top - frameMargins.bottom;
    // For example, a 1366 × 768 room with a 28-point title bar leaves 1366 × 740. The scale is
    // min(3.50, 0.877) = 0.877, which gives 341 × 740. A large screen clamps the scale to 1, and a
    // room smaller than the frame clamps it to 0.
    const double scale = std::clamp(std::min(width / kDefaultSize.width, height / kDefaultSize.height), 0.0, 1.0);
    // The side that decides comes out whole: no rounding below it.
    constexpr double kWhole = 1e-9;
    // Without kWhole, 844 × (740 / 844) can come out as 739.999… and floor to 739.
    return {std::floor(kDefaultSize.width * scale + kWhole), std::floor(kDefaultSize.height * scale + kWhole)};
}

void UIWindow::applySizeRestrictions()
{
    auto scene = windowScene();
    const CGSize minimum = scene ? scene->sizeRestrictions().minimumSize : CGSize{};
    // Rounded up so a fractional minimum is never undercut. With no scene, the minimum is 0 × 0.
    widget()->setMinimumSize(static_cast<int>(std::ceil(minimum.width)), static_cast<int>(std::ceil(minimum.height)));
}

namespace {

// The screen the window opens on, or is on.
QScreen* screenOf(const QWidget& window)
{
    return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

} // namespace

void UIWindow::fitToDesktop()
{
    auto* w = widget();
    auto* screen = screenOf(*w);
    if (m_sizedByProgram || !screen || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    // Before the window manager has framed the window its frame is not known: the window is fitted
    // without one, and again when the frame is told (desktopGeometryChanged).
    const QMargins frame = w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
    // Stored in UIEdgeInsets order (top, left, bottom, right), the same order
    // desktopGeometryChanged compares against.
    m_fittedFrame = {double(frame.top()), double(frame.left()), double(frame.bottom()), double(frame.right())};
    // The work area: the screen less the desktop's panels (_NET_WORKAREA on X11). A panel that
    // comes or goes while the window keeps its first size fits it again.
    const QRect room = screen->availableGeometry();
    m_fittedRoom = CGRect{double(room.x()), double(room.y()), double(room.width()), double(room.height())};
    const QByteArray watched = "uikit.workAreaWatched." + screen->name().toUtf8();
    // The property, keyed by screen name, connects each screen's signal once per widget. Because
    // the widget is the context object, the connection ends when the widget is destroyed.
    if (!w->property(watched.constData()).toBool()) {
        w->setProperty(watched.constData(), true);
        QObject::connect(screen, &QScreen::availableGeometryChanged, w, [this] { desktopGeometryChanged(); });
    }
    const CGSize size = firstSize({double(room.width()), double(room.height())}, m_fittedFrame);
    // The minimum wins over a screen too small for it.
    const QSize first = QSize(static_cast<int>(size.width), static_cast<int>(size.height)).expandedTo(w->minimumSize());
    m_firstSize = CGSize{double(first.width()), double(first.height())};
    w->resize(first);
    widgetResized();
}

void UIWindow::desktopGeometryChanged()
{
    if (!m_firstSize)
        return;
    auto* w = widget();
    if (w->width() != m_firstSize->width || w->height() != m_firstSize->height || w->isMaximized() || w->isFullScreen()) {
        // Sized by the person or the window manager: it keeps that size from now on.
        m_firstSize.reset();
        return;
    }
    auto* handle = w->windowHandle();
    // Without a native window there is no frame to read yet.
    if (!handle)
        return;
    const QMargins frame = handle->frameMargins();
    const QRect room = screenOf(*w)->availableGeometry();
    // The window is refitted only when the frame or work area differs from what the last fit used,
    // so a plain move keeps the size.
    if (UIEdgeInsets{double(frame.top()), double(frame.left()), double(frame.bottom()), double(frame.right())} != m_fittedFrame
        || CGRect{double(room.x()), double(room.y()), double(room.width()), double(room.height())} != m_fittedRoom)
        fitToDesktop();
}

void UIWindow::widgetResized()
{
    const QSize size = widget()->size();
    const CGRect b = bounds();
    // Comparing first skips the relayout when Qt reports a size the bounds already have.
    if (b.width == size.width() && b.height == size.height())
        return;
    // UIView::setFrame is called directly because UIWindow::setFrame would mark the window as
    // sized by the program and end fitting.
    UIView::setFrame({0, 0, double(size.width()), double(size.height())});
    layoutIfNeeded();
}

void UIWindow::layoutSubviews()
{
    // Deallocated views are pruned. Views moved under another superview stay listed but are not
    // sized.
    std::erase_if(m_fillingViews, [](auto& weak) { return weak.expired(); });
    for (auto& weak : m_fillingViews)
        if (auto view = weak.lock(); view && view->superview().get() == this)
            view->setFrame(bounds());
}

void UIWindow::setSafeAreaInsets(UIEdgeInsets insets)
{
    m_safeAreaInsets = insets;
    detail::ViewAccess::markLayoutDirty(*this);
    // A std::function lets the lambda call itself, so every descendant is marked for layout, not
    // only the window.
    std::function<void(UIView&)> relayout = [&](UIView& view) {
        view.setNeedsLayout();
        for (auto& subview : view.subviews())
            relayout(*subview);
    };
    relayout(*this);
}

void UIWindow::addFillingView(const std::shared_ptr<UIView>& view)
{
    view->setFrame(bounds());
    addSubview(view);
    m_fillingViews.push_back(view);
}

void UIWindow::removeFillingView(const std::shared_ptr<UIView>& view)
{
    // Each weak entry is locked to compare; expired entries never match a live view.
    std::erase_if(m_fillingViews, [&](auto& weak) { return weak.lock() == view; });
}

std::shared_ptr<UIViewController> UIWindow::presentedOnTop() const
{
    if (!m_rootViewController)
        return nullptr;
    auto top = m_rootViewController;
    while (auto next = top->presentedViewController())
        top = next;
    // The root itself counts as nothing presented, and a controller being dismissed yields none,
    // so it takes no keys.
    if (top == m_rootViewController || top->m_dismissing)
        return nullptr;
    return top;
}

bool UIWindow::handleReturn()
{
    auto top = presentedOnTop();
    return top && top->returnPressed();
}

bool UIWindow::handleEscape()
{
    auto top = presentedOnTop();
    // A screen on its way out takes no keys, nor does the root under it.
    if (!top)
        return m_rootViewController && !m_rootViewController->presentedViewController() && m_rootViewController->escapePressed();
    if (top->escapePressed())
        return true;
    const auto style = top->resolvedStyle();
    // A sheet or popover that doesn't take Esc itself is dismissed with animation; other styles
    // leave the key unanswered.
    const bool sheet = style == UIModalPresentationStyle::pageSheet || style == UIModalPresentationStyle::formSheet
        || style == UIModalPresentationStyle::popover;
    if (!sheet)
        return false;
    top->dismiss(Animated::yes);
    return true;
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
    // The first call needs a native window handle; since reportScale runs on every show, a later
    // show connects if no handle existed yet. The property makes the connection once per widget.
    if (auto* handle = w->windowHandle(); handle && !w->property("uikit.scaleWatched").toBool()) {
        w->setProperty("uikit.scaleWatched", true);
        QObject::connect(handle, &QWindow::screenChanged, w, [w] { UIScreen::main().setWindowScale(w->devicePixelRatioF()); });
    }
}

} // namespace uikit
