#pragma once
// The scene's delegate: it makes the program's one window with the root screen and hands it what
// comes from outside, the URLs opened with the program and the launcher shortcut, at launch and
// later. Until the camera screen comes, the root screen is a placeholder that lists them. Main
// thread, as the platform calls it; it keeps the window for the life of the scene.

#include <functional>
#include <memory>
#include <vector>

#include "Bivista_Pro/app/PlaceholderViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/UIWindowScene.h"

namespace bivista {

class SceneDelegate : public uikit::UIResponder, public uikit::UIWindowSceneDelegate {
public:
    void sceneWillConnectTo(uikit::UIScene& scene, const uikit::UISceneSession& session,
        const uikit::UISceneConnectionOptions& options) override;
    void sceneOpenURLContexts(uikit::UIScene& scene, const std::vector<uikit::UIOpenURLContext>& contexts) override;
    void windowScenePerformActionFor(uikit::UIWindowScene& scene, const uikit::UIApplicationShortcutItem& item,
        std::function<void(bool)> completion) override;

    void handleURLContexts(const std::vector<uikit::UIOpenURLContext>& contexts);
    // True when the item was handled: the one declared item, "recordVideo".
    bool handleShortcutItem(const uikit::UIApplicationShortcutItem& item);

    const std::shared_ptr<uikit::UIWindow>& window() const { return m_window; }

private:
    std::shared_ptr<uikit::UIWindow> m_window;
    std::shared_ptr<PlaceholderViewController> m_root;
};

} // namespace bivista
