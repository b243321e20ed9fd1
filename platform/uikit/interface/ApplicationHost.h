#pragma once
// The running application as the desktop drives it (UIApplicationMain runs it, the program's
// tests start it on the manual run loop). It makes
// the application delegate (by the class name UIApplicationMain got) and the scene with its
// delegate (by the scene manifest), runs the launch, hands URLs and shortcut actions from a second
// start to the scene, and turns what happens to the windows into the life cycle:
//
//   a window of ours gains the focus        become active
//   it loses the focus (to another program, resign active (a window opened over ours keeps it)
//   or minimised, on another workspace)
//   the person leaves the session (the      resign active (when active), enter the background
//   machine sleeps, the screen locks)
//   the person comes back                   enter the foreground (then active with the focus)
//   quit (a window closed, Ctrl+Q,          the windows hide; resign active, enter the
//   SIGTERM/SIGINT/SIGHUP)                  background, terminate, in that order; then the loop
//                                           turns until every background task has ended (at
//                                           most 30 s, then the open tasks expire), and the
//                                           finished handler gets the exit status
//
// The window of a screenshot run (UIApplication::isScreenshotRun) never becomes active.
//
// A desktop does not take the cameras from a window that is minimised or covered, so nothing the
// window manager does is the background: the program goes on recording and composing there.
// Leaving the session is heard from the desktop's buses (DesktopSessionWatcher.h) when the launch
// asks for it, and can be told by hand (setSessionAway).
//
// Each move calls the scene delegate, then the application delegate, then posts the application
// notification (UIApplication.h). From the launch until the host is finished, a jump of the wall
// clock (SignificantTimeChangeWatcher) posts UIApplicationSignificantTimeChangeNotification on the
// main thread. Timed parts use the foundation clock, so tests drive them with ManualRunLoop. Main
// thread only, except isQuitting. A QApplication must exist.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/InstanceRequest.h"
#include "platform/uikit/ApplicationManifest.h"
#include "platform/uikit/SignificantTimeChange.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIOpenURLContext.h"
#include "platform/uikit/interface/UIWindowScene.h"

namespace desktop {
class DesktopSessionWatcher;
}

namespace uikit {

class ApplicationHost : public std::enable_shared_from_this<ApplicationHost> {
public:
    static constexpr double kBackgroundTaskSeconds = 30;

    struct Launch {
        ApplicationManifest manifest;
        // The registered class of the application delegate; none gives a delegate that does nothing.
        std::optional<std::string> delegateClassName;
        // The URLs and shortcut item the program was started with.
        UISceneConnectionOptions options;
        // Whether to hear the machine's sleep and the screen lock on the buses (the program does;
        // tests of the life cycle tell the host instead).
        bool watchDesktopSession = false;
    };

    static std::shared_ptr<ApplicationHost> create(Launch launch);
    ~ApplicationHost();
    ApplicationHost(const ApplicationHost&) = delete;
    ApplicationHost& operator=(const ApplicationHost&) = delete;

    // The launch: didFinishLaunching, then the scene connects (its delegate shows the window).
    void launch();
    // A request from a second start: URLs and action to the scene (to the application delegate
    // when there is no scene), and the key window to the front. Dropped once quitting.
    void deliver(const desktop::InstanceRequest& request);
    // Starts quitting (see above); later calls do nothing. `exitStatus` is the status to finish
    // with unless background tasks have to be cut short (then 1).
    void quit(int exitStatus = 0);
    bool isQuitting() const { return m_quitting.load(); }

    // Called once when quitting starts, before any life-cycle call.
    void setQuitStartedHandler(std::function<void()> handler) { m_quitStarted = std::move(handler); }
    // Called once with the exit status when quitting has finished.
    void setFinishedHandler(std::function<void(int)> handler) { m_finished = std::move(handler); }

    std::shared_ptr<UIWindowScene> scene() const { return m_scene; }
    // The person left the session (true) or came back (false): the background and the foreground.
    void setSessionAway(bool away);
    // Follows the windows and the focus now (the host's Qt hooks call it).
    void update();

private:
    struct Private {};

public:
    ApplicationHost(Private, Launch launch);

private:
    struct QtHooks;
    enum class Phase { created, running, quitting, finished };

    UIApplicationState desiredState() const;
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void connectScene();
    void watchTimeChanges();
    void finish(int exitStatus);
    void backgroundTimeExpired();
    std::shared_ptr<UISceneDelegate> sceneDelegate() const;

    Launch m_launch;
    std::shared_ptr<UIApplicationDelegate> m_delegate;
    std::shared_ptr<UIWindowScene> m_scene;
    std::unique_ptr<QtHooks> m_hooks;
    std::unique_ptr<SignificantTimeChangeWatcher> m_timeChanges;
    Phase m_phase = Phase::created;
    UIApplicationState m_state = UIApplicationState::inactive;
    std::atomic<bool> m_quitting{false};
    int m_exitStatus = 0;
    bool m_updating = false;
    bool m_sessionAway = false;
    std::shared_ptr<desktop::DesktopSessionWatcher> m_sessionWatcher;
    bool m_updateAgain = false;
    std::function<void()> m_quitStarted;
    std::function<void(int)> m_finished;
};

} // namespace uikit
