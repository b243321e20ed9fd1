#pragma once
// The program's application delegate and the house tracker's delegate.
//
// The launch, in order: configures the backend services, hands the launch to the social network's
// app-events client, starts the house services (Engine::start: the shared tracker with this object
// as its delegate, device-model tracking, the default tier rule), registers for notifications,
// asks for the installation identifier (a debug log line once it comes), activates the watch
// session (ConnectivityController), and writes the usage summary and, when one is stored, the
// "recordVideo" event to the console. A screenshot run (UIApplication::isScreenshotRun) is no
// launch: it only configures the backend services. URLs no scene takes go to the social client, then to the
// deep-link test. Every scene connects with "Default Configuration" (Info.json maps it to
// SceneDelegate). At the end the watch session is ended for good and the quit waits (as a
// background task) until the tracker's last events have been written by the analytics logger.
//
// As the tracker's delegate, on the tracker's queue: events go to the analytics logger under
// their sanitised names (the tracker's built-in names are left out), ends under the sanitised
// name followed by "_End" (every name), errors to the crash reporter, and properties (built-in
// names left out) under their own names with their values' text.
//
// The platform calls it on the main thread. It holds no state; the tracker holds it weakly, so the
// program keeps it for the whole process (main).

#include <memory>
#include <optional>

#include "Kykit2/services/TrackerDelegate.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIResponder.h"

namespace bivista {

class AppDelegate : public uikit::UIResponder,
                    public uikit::UIApplicationDelegate,
                    public kykit::TrackerDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    // The label of the installation identifier's log line.
    static constexpr std::string_view kInstallationIDLabel = "Installation ID: ";

    bool applicationDidFinishLaunching(uikit::UIApplication& application,
        const std::optional<uikit::UIApplicationLaunchOptions>& options) override;
    bool applicationOpenURL(uikit::UIApplication& application, const foundation::URL& url,
        const uikit::UIApplicationOpenURLOptions& options) override;
    void applicationDidBecomeActive(uikit::UIApplication& application) override;
    void applicationWillTerminate(uikit::UIApplication& application) override;
    std::optional<uikit::UISceneConfiguration> applicationConfigurationForConnecting(uikit::UIApplication& application,
        const uikit::UISceneSession& session, const uikit::UISceneConnectionOptions& options) override;

    void didTrack(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters,
        bool delegateFlag, std::int64_t rewardPoints) override;
    void didEnd(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters,
        std::int64_t rewardPoints, double duration) override;
    void didRecordError(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters,
        const foundation::NSError& error) override;
    void didSetProperty(const kykit::TrackerName& name, const foundation::PropertyList& value) override;
};

// Registers AppDelegate and SceneDelegate under the names the entry and Info.json give them. With
// `processDelegate`, the name "AppDelegate" gives that one object every time; without, a new one.
void registerApplicationClasses(std::shared_ptr<AppDelegate> processDelegate = nullptr);

} // namespace bivista
