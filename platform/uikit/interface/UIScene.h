#pragma once
// A scene: one instance of the program's interface with its life cycle, made by the platform at
// launch from the configuration Info.json declares (see UIApplicationDelegate.h), together with
// its delegate, which the scene keeps. The delegate hears the scene connect, move between the
// foreground and the background, gain and lose the focus, and the URLs opened with the program.
//
// On the desktop there is one scene, whose windows are the program's windows. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIOpenURLContext.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UISceneConfiguration.h"

namespace uikit {

class UIScene;

enum class UISceneActivationState { unattached, foregroundActive, foregroundInactive, background };

class UISceneDelegate {
public:
    virtual ~UISceneDelegate() = default;
    // Once, before the scene shows anything; the options carry the launch URLs and shortcut item.
    virtual void sceneWillConnectTo(UIScene&, const UISceneSession&, const UISceneConnectionOptions&) {}
    virtual void sceneDidDisconnect(UIScene&) {}
    virtual void sceneDidBecomeActive(UIScene&) {}
    virtual void sceneWillResignActive(UIScene&) {}
    virtual void sceneWillEnterForeground(UIScene&) {}
    virtual void sceneDidEnterBackground(UIScene&) {}
    // URLs opened with the running program, in the order given.
    virtual void sceneOpenURLContexts(UIScene&, const std::vector<UIOpenURLContext>&) {}
};

class UIScene : public UIResponder, public std::enable_shared_from_this<UIScene> {
public:
    ~UIScene() override = default;
    UIScene(const UIScene&) = delete;
    UIScene& operator=(const UIScene&) = delete;

    const UISceneSession& session() const { return m_session; }
    const std::shared_ptr<UISceneDelegate>& delegate() const { return m_delegate; }
    UISceneActivationState activationState() const { return m_activationState; }
    // The platform moves it, calling the delegate on the way.
    void setActivationState(UISceneActivationState state) { m_activationState = state; }

    // Shown as the title of the scene's windows.
    const std::string& title() const { return m_title; }
    void setTitle(std::string title);

protected:
    UIScene(UISceneSession session, std::shared_ptr<UISceneDelegate> delegate)
        : m_session(std::move(session)), m_delegate(std::move(delegate)) {}
    virtual void titleChanged() {}

private:
    UISceneSession m_session;
    std::shared_ptr<UISceneDelegate> m_delegate;
    UISceneActivationState m_activationState = UISceneActivationState::unattached;
    std::string m_title;
};

} // namespace uikit
