#include "Bivista_Pro/app/AppDelegate.h"

#include "Bivista_Pro/app/RemoteMessageReceiver.h"
#include "Bivista_Pro/app/SceneDelegate.h"

namespace bivista {

bool AppDelegate::applicationDidFinishLaunching(uikit::UIApplication&, const std::optional<uikit::UIApplicationLaunchOptions>&)
{
    RemoteMessageReceiver::shared()->session()->activate();
    return true;
}

void AppDelegate::applicationWillTerminate(uikit::UIApplication&)
{
    RemoteMessageReceiver::shared()->session()->deactivate();
}

std::optional<uikit::UISceneConfiguration> AppDelegate::applicationConfigurationForConnecting(uikit::UIApplication&,
    const uikit::UISceneSession& session, const uikit::UISceneConnectionOptions&)
{
    return uikit::UISceneConfiguration{"Default Configuration", session.role, std::nullopt};
}

void registerApplicationClasses()
{
    uikit::registerResponderClass<AppDelegate>("AppDelegate");
    uikit::registerResponderClass<SceneDelegate>("SceneDelegate");
}

} // namespace bivista
