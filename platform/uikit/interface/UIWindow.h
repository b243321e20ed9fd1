#pragma once
// A window of a scene: on the desktop a top-level window of its own, titled by the scene's title
// (the program's display name), placed by the window manager, and resizable down to its scene's
// minimum size (UIWindowScene::setSizeRestrictions). Its first size is the phone's portrait screen,
// 390 × 844 points, scaled down with its proportions kept until the window with its frame fits the
// primary screen's room for windows (firstSize): once the window manager tells the frame's size,
// a window nobody has sized yet is fitted again to it. A window sized by the program (setFrame)
// keeps that size, and so do windows on the offscreen platform, which has no desktop to fit. Its
// root view controller's view fills it, and so do the screens presented over it (UIViewController.h); the root hears appearance and disappearance as the window is shown and
// hidden. A window starts hidden; makeKeyAndVisible shows it and makes it the scene's key window
// (and the program's: keyWindow), where the card of an opening that failed shows
// (OpenFailureViewController).
//
// The window turns Qt's pointer, touch, wheel and key events into touches and gestures
// (detail/EventRouter.h). Its safe-area insets are zero on the desktop; tests set them.
//
// Closing and focusing the window drive the application's life cycle (the application host
// watches every window), not the window itself. Main thread only.

#include <memory>
#include <optional>

#include "platform/uikit/interface/UIView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindowScene.h"

namespace uikit {

namespace detail {
class WindowWidget;
}

class UIWindow : public UIView {
public:
    static constexpr CGSize kDefaultSize{390, 844};

    static std::shared_ptr<UIWindow> make(const std::shared_ptr<UIWindowScene>& windowScene);
    ~UIWindow() override;

    std::shared_ptr<UIWindowScene> windowScene() const { return m_windowScene.lock(); }

    std::shared_ptr<UIViewController> rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    void makeKeyAndVisible();
    bool isKeyWindow() const;
    // The window most recently made key that is still alive; none before any.
    static std::shared_ptr<UIWindow> keyWindow();
    // Shows or hides the window, telling the root view controller.
    void setHidden(bool hidden) override;
    // The desktop's "bring it back": out of the minimised state, on top, asking for the focus.
    void bringToFront();

    // A window is placed by the desktop: only the size of the frame counts.
    void setFrame(CGRect frame) override;

    // The first size for a screen whose room for windows is `available`, with the window
    // manager's frame around the window: whole points, never larger than kDefaultSize.
    static CGSize firstSize(CGSize available, UIEdgeInsets frameMargins);
    void layoutSubviews() override;

    UIEdgeInsets windowSafeAreaInsets() const { return m_safeAreaInsets; }
    void setSafeAreaInsets(UIEdgeInsets insets);
    UIEdgeInsets safeAreaInsets() const override { return m_safeAreaInsets; }

    // A view kept at the window's bounds above the others (presented screens).
    void addFillingView(const std::shared_ptr<UIView>& view);
    void removeFillingView(const std::shared_ptr<UIView>& view);
    // Esc: the alert or sheet on top answers it, or with none the root screen; true when one did.
    bool handleEscape();
    // Return: the alert on top answers it; true when one did.
    bool handleReturn();

    UIWindow(Private, const std::shared_ptr<UIWindowScene>& windowScene);

private:
    friend class UIWindowScene;
    friend class detail::WindowWidget;
    void updateTitle();
    void reportScale();
    // The screen presented over all others; none while only the root shows or it is going.
    std::shared_ptr<UIViewController> presentedOnTop() const;
    void widgetResized();
    void applySizeRestrictions();
    void fitToDesktop();
    // The desktop moved or resized the window, told its frame or changed its work area.
    void desktopGeometryChanged();

    std::weak_ptr<UIWindowScene> m_windowScene;
    std::shared_ptr<UIViewController> m_rootViewController;
    std::vector<std::weak_ptr<UIView>> m_fillingViews;
    UIEdgeInsets m_safeAreaInsets;
    bool m_shownBefore = false;
    bool m_sizedByProgram = false;
    // While the window keeps the first size it was given: that size, and the frame and the work area
    // it was fitted to.
    std::optional<CGSize> m_firstSize;
    UIEdgeInsets m_fittedFrame;
    CGRect m_fittedRoom;
};

using UIWindowPtr = std::shared_ptr<UIWindow>;

} // namespace uikit
