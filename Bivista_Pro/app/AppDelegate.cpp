/*
 * Handles the platform's application callbacks and the tracker's delegate calls for the whole
 * program. Launch configures the backend first. Then, unless this is a screenshot run, it starts
 * the social client, the house engine with this object as tracker delegate, notifications and the
 * watch session. Termination ends that session and keeps a background task open while endAfter
 * drains the tracker's queue and then the analytics queue. Each tracker callback looks up the
 * default backend app when it is called and drops its data if there is none.
 */
#include "Bivista_Pro/app/AppDelegate.h"

#include "Bivista_Pro/app/ConnectivityController.h"
#include "Bivista_Pro/app/DeeplinkManager.h"
#include "Bivista_Pro/app/SceneDelegate.h"
#include "Bivista_Pro/app/SocialOpenURLOptions.h"
#include "Kykit2/services/AppFamilyManager.h"
#include "Kykit2/services/Engine.h"
#include "Kykit2/services/Logging.h"
#include "Kykit2/services/Pusher.h"
#include "Kykit2/services/Tracker.h"
#include "Kykit2/services/UsageInfo.h"
#include "Kykit2/services/UserTier.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/BackendServices.h"
#include "platform/services/SocialAppEvents.h"
#include "platform/uikit/UIApplication.h"

namespace bivista {

namespace {

// Gives nullopt only when the platform passed no options at all. Options with neither a URL nor a
// shortcut give an empty dictionary, not nullopt. Only those two keys are carried over: the URL as
// its absolute string and the shortcut as its type.
std::optional<foundation::Dictionary> launchDictionary(const std::optional<uikit::UIApplicationLaunchOptions>& options)
{
    if (!options)
        return std::nullopt;
    foundation::Dictionary dictionary;
    if (options->url)
        dictionary.emplace("UIApplicationLaunchOptionsURLKey", options->url->absoluteString());
    if (options->shortcutItem)
        dictionary.emplace("UIApplicationLaunchOptionsShortcutItemKey", options->shortcutItem->type);
    return dictionary;
}

// Ends `task` once every block queued so far on `queues` (in order) has run.
void endAfter(std::vector<std::shared_ptr<foundation::DispatchQueue>> queues, uikit::UIBackgroundTaskIdentifier task)
{
    // Base case: with nothing left to wait on, the background task is released.
    if (queues.empty()) {
        uikit::UIApplication::shared().endBackgroundTask(task);
        return;
    }
    // Takes one queue per step. For {tracker, analytics}, an empty block runs on the tracker's
    // queue, its reply recurses with {analytics}, an empty block runs there, and the final reply
    // recurses with {} and ends the task.
    auto next = queues.front();
    queues.erase(queues.begin());
    foundation::DispatchQueue::main()->asyncAndReply(next, [] {}, [queues = std::move(queues), task] { endAfter(queues, task); });
}

} // namespace

bool AppDelegate::applicationDidFinishLaunching(uikit::UIApplication& application,
    const std::optional<uikit::UIApplicationLaunchOptions>& options)
{
    // Done before the screenshot check, so the backend is configured in every run.
    services::BackendServices::configure();
    // A screenshot run is no launch: the window beside it, if any, holds the remote's socket, and
    // the launch counts, the tracked properties and the hand-overs belong to the launches people make.
    if (application.isScreenshotRun())
        return true;
    services::SocialAppEvents::shared().applicationDidFinishLaunching(launchDictionary(options));
    // shared_from_this requires this delegate to be owned by a shared_ptr; a delegate not held
    // that way cannot get through launch.
    kykit::Engine::start(kykit::Tracker::shared(), kykit::AppFamilyManager::shared(), shared_from_this(), true,
        kykit::UserTiers::defaultRule(1.0F));
    kykit::Pusher::shared()->registerForNotifications();
    // Without a default backend app, no identifier is asked for. The callback ignores its error
    // and logs only when an identifier came back.
    if (auto services = services::BackendServices::defaultApp())
        services->installations().installationID([](std::optional<std::string> identifier, std::optional<foundation::NSError>) {
            if (identifier)
                kykit::logDebug(std::string(kInstallationIDLabel) + *identifier, kykit::Logs::app());
        });
    ConnectivityController::shared()->session()->activate();
    foundation::printLine(kykit::UsageInfo::description());
    if (auto event = kykit::Tracker::shared()->event(kykit::TrackerName("recordVideo")))
        foundation::printLine(event->description());
    return true;
}

bool AppDelegate::applicationOpenURL(uikit::UIApplication&, const foundation::URL& url,
    const uikit::UIApplicationOpenURLOptions& options)
{
    // The social client gets the first refusal; a URL it claims never reaches the deep-link test.
    if (services::SocialAppEvents::shared().applicationOpenURL(url, socialOpenURLOptions(options)))
        return true;
    return DeeplinkManager::handleURL(url);
}

void AppDelegate::applicationDidBecomeActive(uikit::UIApplication& application)
{
    // Clears the badge every time the program comes to the front, not only at launch.
    application.setApplicationIconBadgeNumber(0);
}

void AppDelegate::applicationWillTerminate(uikit::UIApplication& application)
{
    // A screenshot run returned before activating the session, so there is none to end.
    if (!application.isScreenshotRun())
        ConnectivityController::shared()->endSession();
    // The tracker ends the session when it hears of the termination, after this call; the quit
    // waits until that end has reached the analytics file.
    std::vector<std::shared_ptr<foundation::DispatchQueue>> queues{kykit::Tracker::shared()->queue()};
    // The analytics queue joins the wait only when a backend app exists and exposes a queue. It
    // follows the tracker's queue because the tracker's last delegate calls feed the analytics
    // logger.
    if (auto services = services::BackendServices::defaultApp())
        if (auto analytics = services->analytics().queue())
            queues.push_back(analytics);
    // From the main queue, so that what the termination's observers queue comes first.
    foundation::DispatchQueue::main()->async([queues = std::move(queues),
                                                 task = application.beginBackgroundTask("Writing the last usage events")] {
        endAfter(queues, task);
    });
}

std::optional<uikit::UISceneConfiguration> AppDelegate::applicationConfigurationForConnecting(uikit::UIApplication&,
    const uikit::UISceneSession& session, const uikit::UISceneConnectionOptions&)
{
    // The same name for every session, whatever its options; only the session's role is passed
    // through.
    return uikit::UISceneConfiguration{"Default Configuration", session.role, std::nullopt};
}

void AppDelegate::didTrack(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters,
    bool, std::int64_t)
{
    // The flag and reward points are ignored; built-in names never reach analytics.
    if (name.isBuiltIn())
        return;
    if (auto services = services::BackendServices::defaultApp())
        services->analytics().logEvent(kykit::Tracker::sanitizedName(name), parameters);
}

void AppDelegate::didEnd(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters,
    std::int64_t, double)
{
    // Unlike didTrack, there is no built-in filter here. A name whose sanitised form is
    // "recordVideo" is logged as "recordVideo_End".
    if (auto services = services::BackendServices::defaultApp())
        services->analytics().logEvent(kykit::Tracker::sanitizedName(name) + "_End", parameters);
}

void AppDelegate::didRecordError(const kykit::TrackerName&, const std::optional<kykit::TrackerParameters>&,
    const foundation::NSError& error)
{
    if (auto services = services::BackendServices::defaultApp())
        services->crashReporter().recordError(error);
}

void AppDelegate::didSetProperty(const kykit::TrackerName& name, const foundation::PropertyList& value)
{
    if (name.isBuiltIn())
        return;
    if (auto services = services::BackendServices::defaultApp())
        services->analytics().setUserProperty(foundation::describe(value), name.rawValue);
}

void registerApplicationClasses(std::shared_ptr<AppDelegate> processDelegate)
{
    // The lambda holds a copy of the shared_ptr, so every lookup of "AppDelegate" returns that
    // same object and keeps it alive.
    if (processDelegate)
        uikit::registerResponderClass("AppDelegate", [processDelegate] { return processDelegate; });
    else
        uikit::registerResponderClass<AppDelegate>("AppDelegate");
    uikit::registerResponderClass<SceneDelegate>("SceneDelegate");
}

} // namespace bivista
