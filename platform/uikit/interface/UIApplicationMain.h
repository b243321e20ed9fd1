#pragma once
// The program's entry into the platform. From `main`:
//
//   uikit::registerResponderClass<AppDelegate>("AppDelegate");
//   uikit::registerResponderClass<SceneDelegate>("SceneDelegate");
//   return uikit::UIApplicationMain(argc, argv, std::nullopt, "AppDelegate");
//
// It reads the command line (LaunchArguments.h) and the main bundle's Info.json
// (ApplicationManifest.h). When an instance of the program already runs for this user, it hands
// the URLs or the action to it and returns (no display needed; InstanceChannel.h); otherwise this
// process becomes that instance: it starts Qt, makes the application delegate of the class
// registered under `delegateClassName` and the scene Info.json declares, and runs the main loop
// (Qt's event loop, which also turns the foundation's main run loop) until the program quits
// (see ApplicationHost.h: a window closed, SIGTERM, SIGINT or SIGHUP).
//
// With --screenshot, the run is a screenshot run (UIApplication::isScreenshotRun): it claims no
// instance channel, hands nothing over and watches no desktop session; the picture is taken once the screen on top says it is ready to be pictured
// (its camera's pictures shown, its stored choices applied), or after 20 s as it is then, with a
// line on standard error.
//
// Returns the exit status: 0 after an orderly quit or a request handed over; 1 when the request
// was refused, there is no display, a screenshot could not be written, or background tasks had to
// be cut short; 2 for a usage error. Call once, on the main thread. The principal class must be
// none (the platform's UIApplication).

#include <optional>
#include <string>

namespace uikit {

int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
    const std::optional<std::string>& delegateClassName);

} // namespace uikit
