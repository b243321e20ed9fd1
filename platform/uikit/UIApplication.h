#pragma once
// The shared application object: its life-cycle state and delegate, opening URLs, background
// tasks, and the names of the life-cycle notifications. No toolkit is behind this part: the
// interface layer (platform/uikit/interface) moves the state and calls the delegate as the window
// comes and goes, and the house services use the rest without a window.
//
// The life-cycle notifications are posted on the main thread, with no sender and no user info;
// anyone may observe them through the default notification centre (the usage tracker counts and
// times sessions with them). Tests post them themselves.
//
// Threads: the state, the delegate and `open` belong to the main thread (the state may be read
// from any thread); canOpenURL and the background tasks are safe from any thread. Completions and
// the background-task hand-over run on the main queue.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/desktop/DesktopURLSchemeHandlers.h"

namespace foundation {
template <class T>
class NoDestructor;
} // namespace foundation

namespace uikit {

class UIApplicationDelegate;

inline constexpr std::string_view UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr std::string_view UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
// The wall clock was set discontinuously (see SignificantTimeChangeWatcher).
inline constexpr std::string_view UIApplicationSignificantTimeChangeNotification =
    "UIApplicationSignificantTimeChangeNotification";

// Active: in front with the focus. Inactive: without it (also while launching, and while the window
// is minimised or covered). Background: the person left the session (the machine sleeps, the
// screen is locked), or the program is quitting.
enum class UIApplicationState { active, inactive, background };

using UIBackgroundTaskIdentifier = std::uint64_t;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

class UIApplication {
public:
    using CanOpenURLAnswerer = std::function<bool(const foundation::URL&)>;

    // The address that opens the program's page of the system settings: on the desktop, the
    // folder of the platform settings file (platform.json).
    static constexpr std::string_view openSettingsURLString = "app-settings:";

    static UIApplication& shared();

    UIApplicationState applicationState() const { return m_state.load(); }
    // For the interface layer, which posts the notifications that go with each move.
    void setApplicationState(UIApplicationState state);

    // The delegate made at launch; the application keeps it for the life of the process.
    std::shared_ptr<UIApplicationDelegate> delegate() const;
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate);

    // Whether some installed program handles the URL's scheme (DesktopURLSchemeHandlers); a URL
    // without a scheme cannot be opened.
    bool canOpenURL(const foundation::URL& url) const;
    // Replaces the desktop's answer (null restores it).
    void setCanOpenURLAnswerer(CanOpenURLAnswerer answerer);

    // Hands the URL to the program that handles it (services::URLOpener), after turning the
    // system's own places into desktop folders (desktopURL, DesktopURL.h). Every opening is one a
    // person asked for, so its failure is shown to them: when no program can be started for it,
    // or the one started ends with a failure, the open-failure presenter (below) gets a sentence
    // naming what could not be opened and why, on the main queue:
    //
    //   not started   "No browser could be started for https://…" (a web page; "file manager"
    //                 and the folder's path for a folder, "mail program" for mail, else "program")
    //   failed later  "No browser could open https://…: no program that opens it was found
    //                 (xdg-open ended with status 3)"
    //
    // `completion`, when given, hears on the main queue, after this returns, whether the URL was
    // handed over; a later failure of the handler does not call it again.
    void open(const foundation::URL& url, std::function<void(bool)> completion = {});

    // For the interface layer, which shows the sentence to the person (a card over the window);
    // without one a failure is only logged. Main thread.
    using OpenFailurePresenter = std::function<void(const std::string& why)>;
    void setOpenFailurePresenter(OpenFailurePresenter presenter) { m_openFailurePresenter = std::move(presenter); }

    // Asks for time to finish work (a recording being saved) before the program ends: quitting
    // waits until every task begun has ended, at most 30 s; at that limit each expiration handler
    // still open is called on the main thread. Never returns UIBackgroundTaskInvalid.
    UIBackgroundTaskIdentifier beginBackgroundTask(std::string name, std::function<void()> expirationHandler = {});
    // Ends a task; an unknown or already ended one is ignored.
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    std::size_t backgroundTaskCount() const;

    // While disabled and the program is not in the background, the desktop's screen does not dim
    // or lock (ScreenSaverInhibitor.h): the camera screen disables it while it shows the cameras.
    // Enabled at launch. Main thread.
    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled);
    // The count on the program's launcher icon (LauncherEntry.h); kept as set. Main thread.
    std::int64_t applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(std::int64_t number);

    // A desktop addition: whether this run only takes a picture of its window and quits
    // (`--screenshot`). Such a run is nobody's use of the program and may stand beside the open
    // window, with which it shares the user's stored state: the program starts nothing there that
    // counts a launch, claims a socket or writes what the window keeps. Its window never becomes
    // active (no session begins). Set by the interface layer before the launch; any thread.
    bool isScreenshotRun() const { return m_screenshotRun.load(); }
    void setScreenshotRun(bool screenshotRun) { m_screenshotRun.store(screenshotRun); }

    // For the interface layer. Runs `handler` once on the main queue as soon as no task is open
    // (soon after this call when none is open now); a later call replaces an earlier handler.
    void whenBackgroundTasksEnd(std::function<void()> handler);
    // Calls the expiration handler of every open task (main thread), with no lock held.
    void expireBackgroundTasks();

private:
    friend class foundation::NoDestructor<UIApplication>;
    UIApplication() = default;
    void handOverIfNoTasks(std::unique_lock<std::mutex>& lock);

    // Inhibits the screen saver, or lets it go, as the idle timer and the state want.
    void updateScreenSaver();
    // Main queue: tells the person why an opening failed.
    void presentOpenFailure(const std::string& why) const;

    std::atomic<UIApplicationState> m_state{UIApplicationState::inactive};
    std::atomic<bool> m_screenshotRun{false};
    bool m_idleTimerDisabled = false;
    bool m_inhibitingScreenSaver = false;
    std::int64_t m_badge = 0;
    mutable std::mutex m_mutex;
    std::shared_ptr<UIApplicationDelegate> m_delegate;
    CanOpenURLAnswerer m_answerer;
    OpenFailurePresenter m_openFailurePresenter;
    struct BackgroundTask {
        std::string name;
        std::function<void()> expirationHandler;
    };
    std::map<UIBackgroundTaskIdentifier, BackgroundTask> m_tasks;
    UIBackgroundTaskIdentifier m_lastTask = UIBackgroundTaskInvalid;
    std::function<void()> m_tasksEnded;
};

} // namespace uikit
