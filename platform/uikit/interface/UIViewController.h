#pragma once
// A screen: it owns one view (made on first use by loadView, then viewDidLoad, once), hears when
// it comes into sight and leaves it, holds child screens (containers show some of them), and
// presents other screens over itself.
//
// Appearance: willAppear/didAppear and willDisappear/didDisappear come in pairs and never twice
// in a row; a container passes them on to the children it shows.
//
// Presentation: a screen presents one screen at a time; presenting from a screen that already
// presents one is refused (logged) and its completion never runs, as on the phone, so callers
// present from the top of the chain (presentedViewController, followed to its end). A child
// presents through its outermost parent. The default style is the page sheet: a card over the
// dimmed presenter, which gets no disappearance; Esc closes it. Full screen covers the
// presenter, which disappears. Animated transitions take
// 0.3 s on the platform clock. Main thread only; shared, made with std::make_shared.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIResponder.h"
#include "platform/uikit/interface/UINavigationItem.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {

class UINavigationController;

enum class UIModalPresentationStyle { automatic, fullScreen, pageSheet, formSheet, overFullScreen, popover, custom };

enum class UIInterfaceOrientationMask : unsigned {
    portrait = 1 << 1,
    landscapeLeft = 1 << 4,
    landscapeRight = 1 << 3,
    portraitUpsideDown = 1 << 2,
    landscape = landscapeLeft | landscapeRight,
    all = portrait | landscape | portraitUpsideDown,
    allButUpsideDown = portrait | landscape,
};
template <>
struct EnableFlags<UIInterfaceOrientationMask> : std::true_type {};

struct UITabBarItem {
    std::string title;
    UIImagePtr image;
};

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController() = default;
    ~UIViewController() override = default;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // The view, loaded first when it is not yet.
    std::shared_ptr<UIView> view();
    std::shared_ptr<UIView> viewIfLoaded() const { return m_view; }
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<UIView> view) { m_view = std::move(view); }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);

    // Makes the view; by default a plain view. An override sets it with setView.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}

    // Appearance as containers and windows drive it (see above).
    void beginAppearanceTransition(bool appearing, Animated animated);
    void endAppearanceTransition();
    bool isVisible() const { return m_appearance == Appearance::appeared || m_appearance == Appearance::appearing; }

    // Children.
    const std::vector<std::shared_ptr<UIViewController>>& children() const { return m_children; }
    std::shared_ptr<UIViewController> parent() const { return m_parent.lock(); }
    void addChild(const std::shared_ptr<UIViewController>& child);
    void removeFromParent();
    virtual void willMoveToParent(UIViewController*) {}
    virtual void didMoveToParent(UIViewController*) {}

    // Navigation and containers.
    UINavigationItem& navigationItem() { return m_navigationItem; }
    std::shared_ptr<UINavigationController> navigationController() const;
    UITabBarItem& tabBarItem() { return m_tabBarItem; }

    // Presentation.
    void setModalPresentationStyle(UIModalPresentationStyle style) { m_presentationStyle = style; }
    void present(const std::shared_ptr<UIViewController>& controller, Animated animated, std::function<void()> completion = {});
    // Dismisses what this screen (or its outermost parent) presents, with everything above it;
    // on a presented screen without one of its own, asks its presenter to dismiss it.
    void dismiss(Animated animated, std::function<void()> completion = {});
    std::shared_ptr<UIViewController> presentedViewController() const;
    std::shared_ptr<UIViewController> presentingViewController() const;
    // From the start of its dismissal until it is gone.
    bool isBeingDismissed() const { return m_dismissing; }
    // Runs `handler` once this screen's dismissal has ended (after the dismissal's completion);
    // at once when it is not being dismissed. A screen presented meanwhile from its presenter
    // would be refused.
    void whenDismissed(std::function<void()> handler);

    virtual bool prefersStatusBarHidden() const { return false; }
    // Whether the screen shows what it came up to show, its start done (a camera's first
    // pictures, stored choices applied). The desktop's `--screenshot` waits for it on the screen
    // on top (UIApplicationMain.h); a screen that starts at once is ready at once.
    virtual bool isReadyToBePictured() const { return true; }
    virtual UIInterfaceOrientationMask supportedInterfaceOrientations() const { return UIInterfaceOrientationMask::allButUpsideDown; }

protected:
    // The children that share this screen's appearance (a container: the ones it shows).
    virtual std::vector<std::shared_ptr<UIViewController>> childrenForAppearance() const { return m_children; }
    // The presented screen's own answer to Esc; false lets the window close a sheet as usual. With
    // nothing presented, the root screen's (a panel of its own to close); false does nothing.
    virtual bool escapePressed() { return false; }
    // The presented screen's own answer to Return (or Enter); false when it has none.
    virtual bool returnPressed() { return false; }

private:
    friend class UIWindow;
    enum class Appearance { disappeared, appearing, appeared, disappearing };

    UIViewController* outermost();
    const UIViewController* outermost() const;
    UIModalPresentationStyle resolvedStyle() const;

    std::shared_ptr<UIView> m_view;
    std::string m_title;
    Appearance m_appearance = Appearance::disappeared;
    Animated m_appearanceAnimated = Animated::no;
    std::vector<std::shared_ptr<UIViewController>> m_children;
    std::weak_ptr<UIViewController> m_parent;
    UINavigationItem m_navigationItem;
    UITabBarItem m_tabBarItem;
    UIModalPresentationStyle m_presentationStyle = UIModalPresentationStyle::automatic;
    std::shared_ptr<UIViewController> m_presented;
    std::weak_ptr<UIViewController> m_presenting;
    std::shared_ptr<UIView> m_presentationContainer;
    bool m_dismissing = false;
    std::vector<std::function<void()>> m_whenDismissed;
};

using UIViewControllerPtr = std::shared_ptr<UIViewController>;

} // namespace uikit
