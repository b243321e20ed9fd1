/*
 * Creates window scenes and passes scene-wide changes to their windows, which it reaches through
 * the weak list that windows() filters down to those still alive.
 */
#include "platform/uikit/interface/UIWindowScene.h"

#include "platform/uikit/interface/UIWindow.h"

namespace uikit {

std::shared_ptr<UIWindowScene> UIWindowScene::make(UISceneSession session, std::shared_ptr<UISceneDelegate> delegate)
{
    // Private is nameable only inside the class and its friend UIWindow, so outside code gets a
    // scene from make.
    return std::make_shared<UIWindowScene>(Private{}, std::move(session), std::move(delegate));
}

std::vector<std::shared_ptr<UIWindow>> UIWindowScene::windows() const
{
    std::vector<std::shared_ptr<UIWindow>> alive;
    // A dead entry is skipped here but stays in m_windows.
    for (auto& weak : m_windows)
        if (auto window = weak.lock())
            alive.push_back(std::move(window));
    return alive;
}

void UIWindowScene::setSizeRestrictions(UISceneSizeRestrictions restrictions)
{
    m_sizeRestrictions = restrictions;
    for (auto& window : windows())
        window->applySizeRestrictions();
}

void UIWindowScene::titleChanged()
{
    for (auto& window : windows())
        window->updateTitle();
}

} // namespace uikit
