/*
 * Every trigger from the platform funnels into two helpers: URLs into handleURLContexts, shortcuts
 * into handleShortcutItem. Both end in the same startVideoRecording post. At connection the window
 * and root screen are set up before the launch triggers are handled. Later triggers first restore
 * the window.
 */
#include "Bivista_Pro/app/SceneDelegate.h"

#include "Bivista_Pro/app/DeeplinkManager.h"
#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/app/SocialOpenURLOptions.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PrintableText.h"
#include "platform/services/SocialAppEvents.h"
#include "platform/uikit/UIApplication.h"

namespace bivista {

namespace {

constexpr std::string_view kRecordVideoShortcut = "recordVideo";

// How much of a URL the console shows, in characters: URLs come from other starts too.
constexpr std::size_t kShownURLCharacters = 512;

void log(foundation::OSLogType type, const std::string& message)
{
    // Messages go to the bundle's log under the category "Scene".
    foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "Scene"), type, message);
}

} // namespace

void SceneDelegate::sceneWillConnectTo(uikit::UIScene& scene, const uikit::UISceneSession&,
    const uikit::UISceneConnectionOptions& options)
{
    // Only a window scene gets a window; for any other scene, URLs and the shortcut are still
    // handled.
    if (auto windowScene = std::dynamic_pointer_cast<uikit::UIWindowScene>(scene.shared_from_this())) {
        // Smaller, the camera screen's controls would cover one another.
        windowScene->setSizeRestrictions({MainViewController::minimumWindowSize()});
        m_window = uikit::UIWindow::make(windowScene);
        m_window->setRootViewController(std::make_shared<MainViewController>());
        m_window->makeKeyAndVisible();
    }
    // Runs after makeKeyAndVisible, so a launch trigger finds the root screen already in place.
    handleURLContexts(options.urlContexts);
    if (options.shortcutItem)
        handleShortcutItem(*options.shortcutItem);
}

void SceneDelegate::sceneOpenURLContexts(uikit::UIScene&, const std::vector<uikit::UIOpenURLContext>& contexts)
{
    bringWindowBack();
    handleURLContexts(contexts);
}

void SceneDelegate::windowScenePerformActionFor(uikit::UIWindowScene&, const uikit::UIApplicationShortcutItem& item,
    std::function<void(bool)> completion)
{
    bringWindowBack();
    // The completion is called at once with whether the shortcut was recognised.
    completion(handleShortcutItem(item));
}

void SceneDelegate::sceneDidBecomeActive(uikit::UIScene&)
{
    uikit::UIApplication::shared().setApplicationIconBadgeNumber(0);
}

void SceneDelegate::handleURLContexts(const std::vector<uikit::UIOpenURLContext>& contexts)
{
    for (auto& context : contexts) {
        // Each URL is judged on its own. Two record URLs post the command twice; a URL with
        // another host in between is only logged.
        if (DeeplinkManager::isRecordURL(context.url))
            DeeplinkManager::post(DeeplinkManager::startVideoRecording);
        else
            log(foundation::OSLogType::default_, "Ignored the URL " + foundation::printableText(context.url.absoluteString(), kShownURLCharacters)
                + ": its host is not \"record\"");
    }
    // Only the batch's first URL goes to the social client, whether or not it was a record URL.
    if (!contexts.empty())
        services::SocialAppEvents::shared().applicationOpenURL(contexts.front().url, socialOpenURLOptions(contexts.front().options));
}

bool SceneDelegate::handleShortcutItem(const uikit::UIApplicationShortcutItem& item)
{
    // The type must match exactly; any other type returns false, telling the platform the shortcut
    // was not handled.
    if (item.type != kRecordVideoShortcut)
        return false;
    DeeplinkManager::post(DeeplinkManager::startVideoRecording);
    return true;
}

void SceneDelegate::bringWindowBack()
{
    // Null until a window scene has connected; then there is nothing to bring back.
    if (m_window)
        m_window->bringToFront();
}

} // namespace bivista
