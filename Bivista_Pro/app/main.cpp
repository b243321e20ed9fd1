// The program `bivista`: the platform's application loop with AppDelegate as the application
// delegate; Info.json's scene manifest names SceneDelegate for the window.

#include "Bivista_Pro/app/AppDelegate.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ProcessSignals.h"
#include "platform/uikit/interface/UIApplicationMain.h"

int main(int argc, char** argv)
{
    // First of all: a console left closed is opened on /dev/null, so that the stop requests' pipe
    // below never takes its number (the window would read its own console lines as signals).
    foundation::openClosedStandardDescriptors();
    // Before anything else, Qt's start above all (it starts threads of its own): a SIGTERM, SIGINT
    // or SIGHUP that comes while the window is still starting waits for the main loop, which then
    // quits the orderly way; a file-size limit, or a console closed by its reader, fails a write
    // instead of killing the program mid-recording.
    foundation::ProcessSignals::ignoreFileSizeSignal();
    foundation::ProcessSignals::ignoreBrokenPipeSignal();
    foundation::ProcessSignals::catchStopSignals();
    // The tracker holds its delegate weakly and still reports while the program quits (the
    // session's end): the delegate lives as long as the process.
    static const auto delegate = std::make_shared<bivista::AppDelegate>();
    bivista::registerApplicationClasses(delegate);
    // The loop's status: a usage error or a refused request ends the program with it.
    return uikit::UIApplicationMain(argc, argv, std::nullopt, "AppDelegate");
}
