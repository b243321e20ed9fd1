#include "Bivista_Pro/app/SceneDelegate.h"

namespace bivista {

void SceneDelegate::sceneWillConnectTo(uikit::UIScene& scene, const uikit::UISceneSession&,
    const uikit::UISceneConnectionOptions& options)
{
    if (auto windowScene = std::dynamic_pointer_cast<uikit::UIWindowScene>(scene.shared_from_this())) {
        m_window = uikit::UIWindow::make(windowScene);
        m_root = std::make_shared<PlaceholderViewController>();
        m_window->setRootViewController(m_root);
        m_window->makeKeyAndVisible();
    }
    handleURLContexts(options.urlContexts);
    if (options.shortcutItem)
        handleShortcutItem(*options.shortcutItem);
}

void SceneDelegate::sceneOpenURLContexts(uikit::UIScene&, const std::vector<uikit::UIOpenURLContext>& contexts)
{
    handleURLContexts(contexts);
}

void SceneDelegate::windowScenePerformActionFor(uikit::UIWindowScene&, const uikit::UIApplicationShortcutItem& item,
    std::function<void(bool)> completion)
{
    completion(handleShortcutItem(item));
}

void SceneDelegate::handleURLContexts(const std::vector<uikit::UIOpenURLContext>& contexts)
{
    for (auto& context : contexts)
        if (m_root)
            m_root->addEntry("URL " + context.url.absoluteString());
}

bool SceneDelegate::handleShortcutItem(const uikit::UIApplicationShortcutItem& item)
{
    if (m_root)
        m_root->addEntry("Action " + item.type);
    return item.type == "recordVideo";
}

} // namespace bivista
