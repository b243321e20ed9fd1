// The program `bivista`: the platform's application loop with AppDelegate as the application
// delegate; Info.json's scene manifest names SceneDelegate for the window.

#include "Bivista_Pro/app/AppDelegate.h"
#include "platform/foundation/ProcessSignals.h"
#include "platform/uikit/interface/UIApplicationMain.h"

int main(int argc, char** argv)
{
    // Before anything else, Qt's start above all (it starts threads of its own): a SIGTERM, SIGINT
    // or SIGHUP that comes while the window is still starting waits for the main loop, which then
    // quits the orderly way; a file-size limit fails a write instead of killing the program.
    foundation::ProcessSignals::ignoreFileSizeSignal();
    foundation::ProcessSignals::catchStopSignals();
    // The tracker holds its delegate weakly and still reports while the program quits (the
    // session's end): the delegate lives as long as the process.
    static const auto delegate = std::make_shared<bivista::AppDelegate>();
    bivista::registerApplicationClasses(delegate);
    // The loop's status: a usage error or a refused request ends the program with it.
    return uikit::UIApplicationMain(argc, argv, std::nullopt, "AppDelegate");
}
