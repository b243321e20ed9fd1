#pragma once
// What the application object asks of the program: the launch, URLs and shortcut items when no
// scene takes them, the life-cycle moves, and the configuration of each scene being connected.
// The platform makes the delegate by the class name given to UIApplicationMain and calls it on
// the main thread. Every operation has a default, so a delegate overrides only what it needs.
//
// When Info.json declares scenes (UIApplicationSceneManifest), the launch URLs and shortcut item
// and every later one go to the scene's delegate instead, and the launch options are none.

#include <functional>
#include <optional>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/uikit/UIOpenURLContext.h"
#include "platform/uikit/UISceneConfiguration.h"

namespace uikit {

class UIApplication;

struct UIApplicationLaunchOptions {
    // The first URL the program was started with.
    std::optional<foundation::URL> url;
    std::optional<UIApplicationShortcutItem> shortcutItem;
};

using UIApplicationOpenURLOptions = UIOpenURLContext::Options;

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    // Once, before any scene is connected. The answer is not used on the desktop.
    virtual bool applicationDidFinishLaunching(UIApplication&, const std::optional<UIApplicationLaunchOptions>&)
    {
        return true;
    }
    // A URL to open when no scene takes it; true when the delegate took it.
    virtual bool applicationOpenURL(UIApplication&, const foundation::URL&, const UIApplicationOpenURLOptions&)
    {
        return false;
    }
    // A shortcut item when no scene takes it; the completion gets whether it was handled.
    virtual void applicationPerformActionFor(UIApplication&, const UIApplicationShortcutItem&,
        std::function<void(bool)> completion)
    {
        completion(false);
    }

    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}

    // The configuration of a scene being connected; none takes the first configuration Info.json
    // declares for the session's role. A configuration with a name but no delegate class gets the
    // delegate class of the declared configuration of that name.
    virtual std::optional<UISceneConfiguration> applicationConfigurationForConnecting(UIApplication&,
        const UISceneSession&, const UISceneConnectionOptions&)
    {
        return std::nullopt;
    }
};

} // namespace uikit
