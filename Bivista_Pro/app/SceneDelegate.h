#pragma once
// The scene's delegate: it makes the program's one window with the root screen (no smaller than the
// screen's controls need: MainViewController::minimumWindowSize), and turns what
// comes from outside into the recording command (DeeplinkManager): a URL whose host is exactly
// "record" (a deep link; any other is logged and ignored) and the launcher shortcut "recordVideo",
// at launch (the connection options, after the window is shown) and later (a second start hands
// them over; the window is first brought back when minimised). Each first URL of a batch is also
// handed to the social network's app-events client with the opener's options. Scene activation
// clears the application's badge.
//
// Main thread, as the platform calls it; it keeps the window for the life of the scene.

#include <functional>
#include <memory>
#include <vector>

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
    void sceneDidBecomeActive(uikit::UIScene& scene) override;

    // Posts the recording command once per record URL, in order.
    void handleURLContexts(const std::vector<uikit::UIOpenURLContext>& contexts);
    // True when the item was handled: the one declared item, "recordVideo".
    bool handleShortcutItem(const uikit::UIApplicationShortcutItem& item);

    const std::shared_ptr<uikit::UIWindow>& window() const { return m_window; }

private:
    // A minimised window comes back before a trigger acts.
    void bringWindowBack();

    std::shared_ptr<uikit::UIWindow> m_window;
};

} // namespace bivista
