#pragma once
// A scene that shows windows, and its delegate's extra operation: a launcher shortcut chosen while
// the program runs. The scene knows its windows weakly (whoever made a window keeps it: the scene
// delegate, as a rule) and which of them is the key window. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/interface/UIGeometry.h"
#include "platform/uikit/interface/UIScene.h"

namespace uikit {

class UIWindow;
class UIWindowScene;

class UIWindowSceneDelegate : public UISceneDelegate {
public:
    // The completion gets whether the item was handled.
    virtual void windowScenePerformActionFor(UIWindowScene&, const UIApplicationShortcutItem&,
        std::function<void(bool)> completion)
    {
        completion(false);
    }
};

// The desktop's limits on a scene's windows.
struct UISceneSizeRestrictions {
    // The smallest a person can make a window; zero for no limit.
    CGSize minimumSize;
};

class UIWindowScene : public UIScene {
public:
    static std::shared_ptr<UIWindowScene> make(UISceneSession session, std::shared_ptr<UISceneDelegate> delegate);

    // The windows still alive, in the order they were made.
    std::vector<std::shared_ptr<UIWindow>> windows() const;
    std::shared_ptr<UIWindow> keyWindow() const { return m_keyWindow.lock(); }

    const UISceneSizeRestrictions& sizeRestrictions() const { return m_sizeRestrictions; }
    // Holds for the scene's windows from now on, those made before included: a window smaller
    // than the new minimum grows to it.
    void setSizeRestrictions(UISceneSizeRestrictions restrictions);

private:
    struct Private {};

public:
    UIWindowScene(Private, UISceneSession session, std::shared_ptr<UISceneDelegate> delegate)
        : UIScene(std::move(session), std::move(delegate)) {}

private:
    friend class UIWindow;
    void titleChanged() override;

    std::vector<std::weak_ptr<UIWindow>> m_windows;
    std::weak_ptr<UIWindow> m_keyWindow;
    UISceneSizeRestrictions m_sizeRestrictions;
};

} // namespace uikit
