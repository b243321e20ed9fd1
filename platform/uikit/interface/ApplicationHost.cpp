/*
 * Drives the application life cycle from Qt. `create` builds the host and installs `QtHooks`, an
 * application-wide event filter. The filter turns the quit key and a window's close into `quit`,
 * and turns focus, visibility and application-state changes into `update`. `update` compares
 * `desiredState` with the current state and takes one step at a time (resign active, enter
 * foreground, become active, enter background) until they agree. Each step calls the scene
 * delegate, then the application delegate, then posts the notification. `m_phase` orders
 * everything: created, then running after `launch`, then quitting, then finished, which is reached
 * once, either when background tasks end or when the 30 s timer expires.
 */
#include "platform/uikit/interface/ApplicationHost.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PrintableText.h"
#include "platform/desktop/DesktopSessionWatcher.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/MainLoopDriver.h"
#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/uikit/interface/detail/WindowMarker.h"

namespace uikit {

using detail::MainLoopDriver;
using detail::isMarkedWindow;
using detail::qImage;

namespace {

// How much of a URL the console shows, in characters.
constexpr std::size_t kShownURLCharacters = 512;

// Every message goes to the bundle identifier's log under the "Application" category.
void log(foundation::OSLogType type, const std::string& message)
{
    foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "Application"), type, message);
}

void post(std::string_view name)
{
    foundation::NotificationCenter::defaultCenter().post(std::string(name));
}

// The bundle's icon as the windows' icon: the last declared icon file that loads, largest variant.
void setWindowIcon(const ApplicationManifest& manifest)
{
    auto bundle = foundation::Bundle::main();
    // Walks the declared icon files from the last one back, so the last file that loads wins. A
    // file that fails to load is skipped, and if none loads, Qt's window icon is left as it was.
    for (auto it = manifest.iconFiles.rbegin(); it != manifest.iconFiles.rend(); ++it) {
        if (auto image = UIImage::named(*it, *bundle, 0)) {
            QImage picture = qImage(*image);
            // With a ratio of 1, Qt takes the image's pixels as the icon's own size, whatever
            // ratio the loaded variant carried.
            picture.setDevicePixelRatio(1);
            QApplication::setWindowIcon(QIcon(QPixmap::fromImage(picture)));
            return;
        }
    }
}

// Whether the active window is one of ours, or a window opened over one of ours (a dialog):
// another program's window, or none, means the focus is elsewhere. A minimised or hidden window
// has no focus to give, whatever the platform still calls active.
bool ourWindowHasTheFocus()
{
    // Climbs from the active window through each parent's window, and the first marked window
    // decides. For example, a dialog over our window reports our window's visibility. A chain with
    // no marked window, or no active window at all, gives false.
    for (QWidget* window = QApplication::activeWindow(); window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        if (isMarkedWindow(window))
            return window->isVisible() && !window->isMinimized();
    return false;
}

// Ctrl+Q, and whatever else the desktop's key scheme calls quitting (a platform without a scheme
// of its own, such as the offscreen one, calls nothing so).
bool isQuitKey(const QKeyEvent& key)
{
    // Apart from the keypad flag, the modifiers must be exactly Ctrl, so Ctrl+Shift+Q is not a
    // quit key unless the platform's own quit binding says so.
    const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return key.matches(QKeySequence::Quit) || (key.key() == Qt::Key_Q && modifiers == Qt::ControlModifier);
}

} // namespace

// Follows our windows (minimised, shown, hidden, closed) and the application's focus.
struct ApplicationHost::QtHooks : QObject {
    // Filtering the whole application lets key presses be seen on whichever widget has the focus,
    // not only on the window itself.
    explicit QtHooks(ApplicationHost& host) : m_host(host)
    {
        qApp->installEventFilter(this);
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { m_host.update(); });
    }
    // Nothing else detaches the filter, and the host that `m_host` names is reached through it.
    ~QtHooks() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The desktop's quit shortcut, wherever the keyboard's focus is in a window of ours: the
        // key reaches the focused view first, so it is taken on its way there.
        if (event->type() == QEvent::KeyPress && isQuitKey(*static_cast<QKeyEvent*>(event))) {
            // `watched` is usually the focused child widget, so the check is made on its top-level
            // window. Objects that are not widgets fall through to the checks below.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && isMarkedWindow(widget->window())) {
                m_host.quit();
                return true;
            }
        }
        // Every event other than the quit key matters only when it reaches one of our marked
        // windows.
        if (!isMarkedWindow(watched))
            return false;
        switch (event->type()) {
        case QEvent::Close:
            // The window stays until the quit hides it; closing is the request to quit.
            event->ignore();
            m_host.quit();
            return true;
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::Show:
        case QEvent::Hide:
            // Returning false lets Qt still handle the event normally; the host only looks at it.
            m_host.update();
            return false;
        default:
            return false;
        }
    }

    ApplicationHost& m_host;
};

std::shared_ptr<ApplicationHost> ApplicationHost::create(Launch launch)
{
    // `Private` is a private type, so only `create` can call the constructor. The hooks are
    // installed after the host is fully built, so no Qt event can call `update` on a half-made
    // host.
    auto host = std::make_shared<ApplicationHost>(Private{}, std::move(launch));
    host->m_hooks = std::make_unique<QtHooks>(*host);
    return host;
}

ApplicationHost::ApplicationHost(Private, Launch launch) : m_launch(std::move(launch))
{
    foundation::DispatchQueue::main()->assertCurrent();
    // Closing the last window must not stop Qt's loop: quitting runs through `quit` and `finish`,
    // which decide when the program ends.
    MainLoopDriver::install();
    QApplication::setQuitOnLastWindowClosed(false);
    // Docks tie a window to its launcher by the desktop entry's name: on Wayland through the
    // desktop file name, on X11 through the window's class (WM_CLASS), which Qt takes from the
    // application name. The entry's StartupWMClass says the same identifier.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(foundation::Paths::kBundleIdentifier));
    QCoreApplication::setApplicationName(QString::fromUtf8(foundation::Paths::kBundleIdentifier));
    // An empty display name leaves Qt's default, which follows the application name set just
    // above.
    if (!m_launch.manifest.displayName.empty())
        QGuiApplication::setApplicationDisplayName(QString::fromStdString(m_launch.manifest.displayName));
    setWindowIcon(m_launch.manifest);
}

ApplicationHost::~ApplicationHost()
{
    // Tears down in reverse of setup: the time watcher first, then the event filter, and only then
    // the loop driver that `install` set up.
    m_timeChanges.reset();
    m_hooks.reset();
    MainLoopDriver::uninstall();
}

void ApplicationHost::launch()
{
    // Launch runs once; any call after the first does nothing.
    if (m_phase != Phase::created)
        return;
    auto& application = UIApplication::shared();
    application.setApplicationState(UIApplicationState::inactive);
    if (m_launch.delegateClassName) {
        // An unregistered name, or a registered class that is not an application delegate, is
        // fatal.
        m_delegate = std::dynamic_pointer_cast<UIApplicationDelegate>(makeResponder(*m_launch.delegateClassName));
        if (!m_delegate)
            foundation::fatalError("UIApplicationMain: no application delegate class is registered as \""
                + *m_launch.delegateClassName + "\"");
    } else {
        m_delegate = std::make_shared<UIApplicationDelegate>();
    }
    application.setDelegate(m_delegate);

    std::optional<UIApplicationLaunchOptions> options;
    // With scenes, `didFinishLaunching` gets no options, and the URLs and shortcut reach the scene
    // through `connectScene` instead. Without scenes, only the first URL is passed on.
    if (!m_launch.manifest.declaresScenes) {
        options.emplace();
        if (!m_launch.options.urlContexts.empty())
            options->url = m_launch.options.urlContexts.front().url;
        options->shortcutItem = m_launch.options.shortcutItem;
    }
    // The phase becomes running before the delegate is called, so a `quit` or `update` that the
    // delegate triggers takes the running path.
    m_phase = Phase::running;
    m_delegate->applicationDidFinishLaunching(application, options);
    post(UIApplicationDidFinishLaunchingNotification);
    watchTimeChanges();
    if (m_launch.manifest.declaresScenes)
        connectScene();
    if (m_launch.watchDesktopSession)
        m_sessionWatcher = desktop::DesktopSessionWatcher::create([weak = weak_from_this()](bool away) {
            if (auto host = weak.lock())
                host->setSessionAway(away);
        });
    // If a window of ours already holds the focus, this moves the application straight from
    // inactive to active.
    update();
}

void ApplicationHost::setSessionAway(bool away)
{
    foundation::DispatchQueue::main()->assertCurrent();
    // Repeated reports of the same state change nothing and log nothing.
    if (away == m_sessionAway)
        return;
    m_sessionAway = away;
    log(foundation::OSLogType::info, away ? "The session was left: entering the background" : "The session is back: entering the foreground");
    update();
}

void ApplicationHost::watchTimeChanges()
{
    // The host lives on the main thread and ends the watcher there, so the handler never runs
    // after it; a program without the watcher still runs, only the tracker's timers keep counting
    // across a clock jump.
    auto watcher = SignificantTimeChangeWatcher::start(foundation::DispatchQueue::main(),
        [] { post(UIApplicationSignificantTimeChangeNotification); });
    // Failing to start the watcher is logged, not fatal.
    if (watcher)
        m_timeChanges = std::move(*watcher);
    else
        log(foundation::OSLogType::error, "Clock jumps go unnoticed: " + watcher.error().localizedDescription());
}

void ApplicationHost::connectScene()
{
    auto& application = UIApplication::shared();
    UISceneSession session;
    session.persistentIdentifier = "default";
    // The delegate's configuration wins. If it gives none, the manifest's configuration for the
    // session's role is used. If it names a configuration but no delegate class, the manifest
    // entry with that role and name supplies the class. If neither source gives anything, the
    // session keeps its default configuration.
    auto configuration = m_delegate->applicationConfigurationForConnecting(application, session, m_launch.options);
    if (!configuration)
        configuration = m_launch.manifest.sceneConfiguration(session.role);
    else if (configuration->name && !configuration->delegateClassName)
        if (auto declared = m_launch.manifest.sceneConfiguration(configuration->role, configuration->name))
            configuration->delegateClassName = declared->delegateClassName;
    if (configuration)
        session.configuration = *configuration;

    std::shared_ptr<UISceneDelegate> delegate;
    // Without a delegate class the scene has no delegate, and every scene-delegate call below and
    // in the life-cycle steps is skipped.
    if (auto& name = session.configuration.delegateClassName) {
        delegate = std::dynamic_pointer_cast<UISceneDelegate>(makeResponder(*name));
        if (!delegate)
            foundation::fatalError("UIApplicationMain: no scene delegate class is registered as \"" + *name + "\"");
    }
    m_scene = UIWindowScene::make(session, delegate);
    // Without a display name the title is the application name, which the constructor set to the
    // bundle identifier.
    m_scene->setTitle(m_launch.manifest.displayName.empty() ? QCoreApplication::applicationName().toStdString()
                                                            : m_launch.manifest.displayName);
    if (delegate)
        delegate->sceneWillConnectTo(*m_scene, m_scene->session(), m_launch.options);
    // The scene joins as foreground-inactive, matching the host's initial `inactive` state; the
    // final `update` in `launch` may then make it active.
    m_scene->setActivationState(UISceneActivationState::foregroundInactive);
    if (delegate)
        delegate->sceneWillEnterForeground(*m_scene);
}

std::shared_ptr<UISceneDelegate> ApplicationHost::sceneDelegate() const
{
    return m_scene ? m_scene->delegate() : nullptr;
}

UIApplicationState ApplicationHost::desiredState() const
{
    // Before launch, from the moment quitting starts, and while the session is away, the wanted
    // state is the background. This is how `quit` drives the steps down to the background.
    if (m_phase != Phase::running || m_sessionAway)
        return UIApplicationState::background;
    // A minimised, hidden or covered window has lost the focus: inactive, never the background.
    // Nobody uses the window of a screenshot run, whatever holds the focus.
    if (UIApplication::shared().isScreenshotRun())
        return UIApplicationState::inactive;
    return ourWindowHasTheFocus() ? UIApplicationState::active : UIApplicationState::inactive;
}

void ApplicationHost::update()
{
    // Before launch and after finish, no life-cycle calls are made.
    if (m_phase == Phase::created || m_phase == Phase::finished)
        return;
    // A delegate may move a window while being told of a move: finish this one, then look again.
    if (m_updating) {
        m_updateAgain = true;
        return;
    }
    m_updating = true;
    do {
        m_updateAgain = false;
        // Each pass takes one step and asks again, because delegates may move windows. For
        // example, going from background to active runs `enterForeground`, then `becomeActive`;
        // going from active to background runs `resignActive`, then `enterBackground`.
        for (auto wanted = desiredState(); wanted != m_state; wanted = desiredState()) {
            if (m_state == UIApplicationState::active)
                resignActive();
            else if (m_state == UIApplicationState::background)
                enterForeground();
            else if (wanted == UIApplicationState::active)
                becomeActive();
            else
                enterBackground();
        }
    } while (m_updateAgain);
    m_updating = false;
}

void ApplicationHost::becomeActive()
{
    auto& application = UIApplication::shared();
    // For `did` moves the state changes before the delegates are called, and for `will` moves
    // after, so each delegate sees the state it is being told about.
    m_state = UIApplicationState::active;
    application.setApplicationState(m_state);
    if (m_scene)
        m_scene->setActivationState(UISceneActivationState::foregroundActive);
    if (auto delegate = sceneDelegate())
        delegate->sceneDidBecomeActive(*m_scene);
    m_delegate->applicationDidBecomeActive(application);
    post(UIApplicationDidBecomeActiveNotification);
}

void ApplicationHost::resignActive()
{
    auto& application = UIApplication::shared();
    if (auto delegate = sceneDelegate())
        delegate->sceneWillResignActive(*m_scene);
    m_delegate->applicationWillResignActive(application);
    post(UIApplicationWillResignActiveNotification);
    m_state = UIApplicationState::inactive;
    application.setApplicationState(m_state);
    if (m_scene)
        m_scene->setActivationState(UISceneActivationState::foregroundInactive);
}

void ApplicationHost::enterBackground()
{
    auto& application = UIApplication::shared();
    m_state = UIApplicationState::background;
    application.setApplicationState(m_state);
    if (m_scene)
        m_scene->setActivationState(UISceneActivationState::background);
    if (auto delegate = sceneDelegate())
        delegate->sceneDidEnterBackground(*m_scene);
    m_delegate->applicationDidEnterBackground(application);
    post(UIApplicationDidEnterBackgroundNotification);
}

void ApplicationHost::enterForeground()
{
    auto& application = UIApplication::shared();
    if (auto delegate = sceneDelegate())
        delegate->sceneWillEnterForeground(*m_scene);
    m_delegate->applicationWillEnterForeground(application);
    post(UIApplicationWillEnterForegroundNotification);
    m_state = UIApplicationState::inactive;
    application.setApplicationState(m_state);
    if (m_scene)
        m_scene->setActivationState(UISceneActivationState::foregroundInactive);
}

void ApplicationHost::deliver(const desktop::InstanceRequest& request)
{
    // Requests are logged and dropped in any phase other than running, including before launch.
    if (m_phase != Phase::running) {
        log(foundation::OSLogType::error, "Quitting: a request from another start was dropped");
        return;
    }
    auto& application = UIApplication::shared();
    std::vector<UIOpenURLContext> contexts;
    for (auto& url : request.urls) {
        // A URL from another start: written escaped and cut short, like all outside text.
        log(foundation::OSLogType::default_, "Opening " + foundation::printableText(url.absoluteString(), kShownURLCharacters));
        contexts.push_back({url, {}});
    }
    // An action the manifest does not declare gives no item, so nothing is performed and nothing
    // is reported.
    const UIApplicationShortcutItem* item = request.action ? m_launch.manifest.shortcutItem(*request.action) : nullptr;
    if (item)
        log(foundation::OSLogType::default_, "Performing the action " + item->type);
    // The lambda holds its own copy of the type, so it stays usable if a delegate calls it later.
    auto reportAction = [type = item ? item->type : std::string()](bool handled) {
        if (!handled)
            log(foundation::OSLogType::info, "The action " + type + " was not handled");
    };

    if (m_scene) {
        if (auto delegate = sceneDelegate(); delegate && !contexts.empty())
            delegate->sceneOpenURLContexts(*m_scene, contexts);
        // Only a window-scene delegate can perform actions; any other delegate, or none, counts as
        // not handled.
        if (item) {
            if (auto delegate = std::dynamic_pointer_cast<UIWindowSceneDelegate>(sceneDelegate()))
                delegate->windowScenePerformActionFor(*m_scene, *item, reportAction);
            else
                reportAction(false);
        }
        // A delegate may have started quitting during these calls; the window is then not raised.
        if (m_phase != Phase::running)
            return;
        if (auto window = m_scene->keyWindow())
            window->bringToFront();
        return;
    }
    for (auto& context : contexts)
        m_delegate->applicationOpenURL(application, context.url, context.options);
    if (item)
        m_delegate->applicationPerformActionFor(application, *item, reportAction);
}

void ApplicationHost::quit(int exitStatus)
{
    // The atomic exchange lets only the first call continue.
    if (m_quitting.exchange(true))
        return;
    m_exitStatus = exitStatus;
    if (m_quitStarted)
        m_quitStarted();
    // Before launch there is no life cycle to unwind, so the host finishes at once without any
    // delegate calls.
    if (m_phase != Phase::running) {
        finish(exitStatus);
        return;
    }
    m_phase = Phase::quitting;
    log(foundation::OSLogType::info, "Quitting");
    // Hiding the windows takes the focus away, so `update` finds no active window of ours.
    if (m_scene)
        for (auto& window : m_scene->windows())
            window->setHidden(true);
    // Because the phase is now quitting, this steps down to the background, for example from
    // active through resign active and enter background, before terminate is sent.
    update();
    m_delegate->applicationWillTerminate(UIApplication::shared());
    post(UIApplicationWillTerminateNotification);

    std::weak_ptr<ApplicationHost> weak = weak_from_this();
    // The end of the background tasks and the timer race. Whichever comes first finishes the host,
    // and the later one finds the finished phase and does nothing.
    UIApplication::shared().whenBackgroundTasksEnd([weak] {
        if (auto host = weak.lock())
            host->finish(host->m_exitStatus);
    });
    foundation::DispatchQueue::main()->asyncAfter(kBackgroundTaskSeconds, [weak] {
        if (auto host = weak.lock())
            host->backgroundTimeExpired();
    });
}

void ApplicationHost::backgroundTimeExpired()
{
    // If the background tasks already ended within the time, the timer does nothing.
    if (m_phase == Phase::finished)
        return;
    log(foundation::OSLogType::error, std::to_string(UIApplication::shared().backgroundTaskCount())
        + " background task(s) did not end within 30 s; quitting without them");
    UIApplication::shared().expireBackgroundTasks();
    // Cutting tasks short replaces the requested exit status with 1.
    finish(1);
}

void ApplicationHost::finish(int exitStatus)
{
    if (m_phase == Phase::finished)
        return;
    // The phase is set first so that a second route into `finish` returns at the guard above.
    m_phase = Phase::finished;
    m_timeChanges.reset();
    if (m_scene) {
        if (auto delegate = sceneDelegate())
            delegate->sceneDidDisconnect(*m_scene);
        // The scene is marked unattached only after its delegate has heard of the disconnect.
        m_scene->setActivationState(UISceneActivationState::unattached);
    }
    // The finished handler runs at most once, because the guard stops any second call.
    if (m_finished)
        m_finished(exitStatus);
}

} // namespace uikit
