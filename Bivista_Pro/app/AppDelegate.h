#pragma once
// The program's application delegate. At launch it activates the watch session, whose delegate is
// RemoteMessageReceiver, and it deactivates it when the program ends (the socket goes with it). It
// names the scene configuration every scene connects with ("Default Configuration", which
// Info.json maps to SceneDelegate) and leaves the window and the URLs to the scene. Main thread,
// as the platform calls it.

#include <optional>

#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIResponder.h"

namespace bivista {

class AppDelegate : public uikit::UIResponder, public uikit::UIApplicationDelegate {
public:
    bool applicationDidFinishLaunching(uikit::UIApplication& application,
        const std::optional<uikit::UIApplicationLaunchOptions>& options) override;
    void applicationWillTerminate(uikit::UIApplication& application) override;
    std::optional<uikit::UISceneConfiguration> applicationConfigurationForConnecting(uikit::UIApplication& application,
        const uikit::UISceneSession& session, const uikit::UISceneConnectionOptions& options) override;
};

// Registers AppDelegate and SceneDelegate under the names the entry and Info.json give them.
void registerApplicationClasses();

} // namespace bivista
