// The program `bivista`: the platform's application loop with AppDelegate as the application
// delegate; Info.json's scene manifest names SceneDelegate for the window.

#include "Bivista_Pro/app/AppDelegate.h"
#include "Bivista_Pro/app/SceneDelegate.h"
#include "platform/uikit/interface/UIApplicationMain.h"

int main(int argc, char** argv)
{
    bivista::registerApplicationClasses();
    return uikit::UIApplicationMain(argc, argv, std::nullopt, "AppDelegate");
}
