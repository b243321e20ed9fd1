#pragma once
// A window of a scene: on the desktop a top-level window of its own, titled by the scene's title
// (the program's display name), 390 × 844 points at first (the phone's portrait screen) and
// resizable. Its root view controller's view fills it; the root hears appearance and
// disappearance as the window is shown and hidden. A window starts hidden; makeKeyAndVisible
// shows it and makes it the scene's key window.
//
// Closing, minimising and focusing the window drive the application's life cycle (the
// application host watches every window), not the window itself. Main thread only.

#include <memory>

#include "platform/uikit/interface/UIView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindowScene.h"

namespace uikit {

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
    // Shows or hides the window, telling the root view controller.
    void setHidden(bool hidden) override;
    // The desktop's "bring it back": out of the minimised state, on top, asking for the focus.
    void bringToFront();

    // A window is placed by the desktop: only the size of the frame counts.
    void setFrame(CGRect frame) override;
    void layoutSubviews() override;

    UIWindow(Private, const std::shared_ptr<UIWindowScene>& windowScene);

private:
    friend class UIWindowScene;
    void updateTitle();
    void reportScale();

    std::weak_ptr<UIWindowScene> m_windowScene;
    std::shared_ptr<UIViewController> m_rootViewController;
};

} // namespace uikit
