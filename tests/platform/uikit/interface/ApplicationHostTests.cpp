/*
 * Drives an ApplicationHost through launch, focus changes, minimising, the session going away and
 * coming back, requests from a second start, and quitting. Every delegate callback and every
 * UIApplication notification is recorded in the one g_events list, so each test compares a whole
 * ordered sequence. The recording delegates are registered by class name and named by the manifest
 * and the host options. HostFixture runs the host on a ManualRunLoop, so a time limit passes only
 * when a test advances the loop. After each action the tests pump Qt events before reading the
 * list, because the host reacts to window events delivered through the event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/ApplicationHost.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;
using testing_support::pumpEvents;

namespace {

// What the delegates and the notification centre saw, in order.
std::vector<std::string> g_events;

// Records each callback as a string. didFinishLaunching puts the launch URL in parentheses when
// launch options are given, which is how the scene-less test sees its first URL reach the
// application delegate.
struct RecordingAppDelegate : UIResponder, UIApplicationDelegate {
    bool applicationDidFinishLaunching(UIApplication&, const std::optional<UIApplicationLaunchOptions>& options) override
    {
        g_events.push_back(options ? "app.didFinishLaunching(" + (options->url ? options->url->absoluteString() : "") + ")"
                                   : "app.didFinishLaunching");
        return true;
    }
    bool applicationOpenURL(UIApplication&, const foundation::URL& url, const UIApplicationOpenURLOptions&) override
    {
        g_events.push_back("app.open " + url.absoluteString());
        return true;
    }
    void applicationDidBecomeActive(UIApplication&) override { g_events.push_back("app.didBecomeActive"); }
    void applicationWillResignActive(UIApplication&) override { g_events.push_back("app.willResignActive"); }
    void applicationDidEnterBackground(UIApplication&) override
    {
        g_events.push_back("app.didEnterBackground");
        // The hook lets a test begin a background task at the moment the app enters the
        // background, and that open task is what holds a quit back.
        if (onBackground)
            onBackground();
    }
    void applicationWillEnterForeground(UIApplication&) override { g_events.push_back("app.willEnterForeground"); }
    void applicationWillTerminate(UIApplication&) override { g_events.push_back("app.willTerminate"); }
    std::optional<UISceneConfiguration> applicationConfigurationForConnecting(UIApplication&, const UISceneSession& session,
        const UISceneConnectionOptions&) override
    {
        // Hands back the configuration name from the manifest together with the session's role;
        // the scene delegate's willConnect line then shows that name.
        return UISceneConfiguration{"Default Configuration", session.role, std::nullopt};
    }

    // Static because the host makes the delegate itself by its registered name. The fixture clears
    // it at each start, so a lambda holding an earlier test's locals cannot be called later.
    static inline std::function<void()> onBackground;
};

struct RecordingSceneDelegate : UIResponder, UIWindowSceneDelegate {
    std::shared_ptr<UIWindow> window;

    // Builds one line from the configuration name, every launch URL and the shortcut type marked
    // with "+", so the launch test can compare it whole. It then makes and shows a window, giving
    // the host a key window.
    void sceneWillConnectTo(UIScene& scene, const UISceneSession& session, const UISceneConnectionOptions& options) override
    {
        std::string text = "scene.willConnect " + session.configuration.name.value_or("?");
        for (auto& context : options.urlContexts)
            text += " " + context.url.absoluteString();
        if (options.shortcutItem)
            text += " +" + options.shortcutItem->type;
        g_events.push_back(text);
        // The scene is cast to a window scene; the manifest's only scene configuration has the
        // application window role.
        window = UIWindow::make(std::dynamic_pointer_cast<UIWindowScene>(scene.shared_from_this()));
        window->setRootViewController(std::make_shared<UIViewController>());
        window->makeKeyAndVisible();
    }
    void sceneDidDisconnect(UIScene&) override { g_events.push_back("scene.didDisconnect"); }
    void sceneDidBecomeActive(UIScene&) override { g_events.push_back("scene.didBecomeActive"); }
    void sceneWillResignActive(UIScene&) override { g_events.push_back("scene.willResignActive"); }
    void sceneWillEnterForeground(UIScene&) override { g_events.push_back("scene.willEnterForeground"); }
    void sceneDidEnterBackground(UIScene&) override { g_events.push_back("scene.didEnterBackground"); }
    void sceneOpenURLContexts(UIScene&, const std::vector<UIOpenURLContext>& contexts) override
    {
        // URL contexts must arrive on the main queue, however the request reached the host.
        EXPECT_TRUE(foundation::DispatchQueue::main()->isCurrent());
        for (auto& context : contexts)
            g_events.push_back("scene.open " + context.url.absoluteString());
    }
    void windowScenePerformActionFor(UIWindowScene&, const UIApplicationShortcutItem& item, std::function<void(bool)> completion) override
    {
        g_events.push_back("scene.action " + item.type);
        // The completion is called at once with success, so the action counts as handled.
        completion(true);
    }
};

// With scenes off, the manifest declares no scene configurations, and URLs go to the application
// delegate instead of a scene.
ApplicationManifest testManifest(bool scenes = true)
{
    ApplicationManifest manifest;
    manifest.displayName = "Test App";
    manifest.urlSchemes = {"bivista"};
    manifest.shortcutItems = {{"recordVideo", "Record Video"}};
    manifest.declaresScenes = scenes;
    if (scenes)
        manifest.sceneConfigurations = {{"Default Configuration", std::string(UIWindowSceneSessionRoleApplication), "RecordingSceneDelegate"}};
    return manifest;
}

// Moves the list out and then clears it, because a moved-from vector is left in an unspecified
// state. Each check therefore sees only the events since the previous call.
std::vector<std::string> taken()
{
    auto events = std::move(g_events);
    g_events.clear();
    return events;
}

// A host launched with a window on the screen, its events so far taken.
struct HostFixture {
    // The tests drive time with advance and runUntilIdle on this loop; timed steps such as the
    // background-task limit happen only when they do.
    foundation::ManualRunLoop loop;
    // Keeps the notification observer registered for the fixture's life; the callback keeps only
    // names that start with UIApplication.
    foundation::ObserverToken observer;
    std::shared_ptr<ApplicationHost> host;
    // Holds the exit status once the host's finished handler has run; it stays empty until then.
    std::optional<int> finished;

    explicit HostFixture(UISceneConnectionOptions options = {}, bool scenes = true)
    {
        testing_support::ensureQtApplication();
        // Clearing the shared list and the static hook here keeps an earlier test's events and
        // captured locals out of this test.
        g_events.clear();
        RecordingAppDelegate::onBackground = nullptr;
        // Registered before create, so the host can make the delegates it is given by name.
        registerResponderClass<RecordingAppDelegate>("RecordingAppDelegate");
        registerResponderClass<RecordingSceneDelegate>("RecordingSceneDelegate");
        observer = foundation::NotificationCenter::defaultCenter().addObserver("", [](const foundation::Notification& n) {
            if (n.name.starts_with("UIApplication"))
                g_events.push_back(n.name);
        });
        host = ApplicationHost::create({testManifest(scenes), "RecordingAppDelegate", std::move(options)});
        // The handler captures this; the destructor resets the host before the fixture's members
        // are destroyed.
        host->setFinishedHandler([this](int status) { finished = status; });
    }
    ~HostFixture()
    {
        // The host goes first, and the pump then delivers whatever its teardown posted while the
        // fixture still exists.
        host.reset();
        pumpEvents();
    }

    QWidget* windowWidget() const
    {
        // Gives null when there is no scene (as in the scene-less test) or when the scene has no
        // key window.
        auto window = host->scene() ? host->scene()->keyWindow() : nullptr;
        return window ? static_cast<QWidget*>(window->widget()) : nullptr;
    }
};

} // namespace

TEST(ApplicationHostTests, LaunchMakesTheDelegatesAndConnectsTheSceneWithTheLaunchItems)
{
    UISceneConnectionOptions options;
    options.urlContexts = {{*foundation::URL::parse("bivista://record"), {}}, {*foundation::URL::parse("bivista://b"), {}}};
    options.shortcutItem = UIApplicationShortcutItem{"recordVideo", "Record Video"};
    HostFixture f(options);
    f.host->launch();
    // Launch alone leaves the app inactive. It becomes active only when the window gets focus,
    // which arrives through the event pump.
    EXPECT_EQ(UIApplication::shared().applicationState(), UIApplicationState::inactive) << "no focus yet";
    pumpEvents();
    // The app finishes launching and its notification is posted before the scene connects. The
    // scene then enters the foreground and becomes active before the app does.
    EXPECT_EQ(taken(), (std::vector<std::string>{"app.didFinishLaunching", "UIApplicationDidFinishLaunchingNotification",
                           "scene.willConnect Default Configuration bivista://record bivista://b +recordVideo",
                           "scene.willEnterForeground", "scene.didBecomeActive", "app.didBecomeActive",
                           "UIApplicationDidBecomeActiveNotification"}));
    EXPECT_EQ(UIApplication::shared().applicationState(), UIApplicationState::active);
    EXPECT_EQ(f.host->scene()->activationState(), UISceneActivationState::foregroundActive);
    auto* widget = f.windowWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->windowTitle(), "Test App");
    // 390 × 844 is the phone size, kept because the offscreen screen has room for it; the
    // first-size test below shows the scaling when it does not.
    EXPECT_EQ(widget->size(), QSize(390, 844));
    EXPECT_EQ(UIScreen::main().scale(), widget->devicePixelRatioF()) << "one point is one device-independent pixel";
}

// On a desktop the window manager only moves the focus: a minimised, hidden or covered window
// keeps the cameras, so the program is inactive there and goes on recording. The background is
// the person leaving the session (the machine asleep, the screen locked).
TEST(ApplicationHostTests, FocusMinimisingAndLeavingTheSessionMoveThroughTheLifeCycleInOrder)
{
    HostFixture f;
    f.host->launch();
    pumpEvents();
    // Drops the launch events, so each step's list starts empty.
    taken();
    // A second top-level window that can take the focus away from the app's window.
    QWidget otherProgram;
    otherProgram.resize(100, 100);
    auto* window = f.windowWidget();
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> events;
        UIApplicationState state;
    };
    const std::vector<std::string> resign{"scene.willResignActive", "app.willResignActive", "UIApplicationWillResignActiveNotification"};
    const std::vector<std::string> active{"scene.didBecomeActive", "app.didBecomeActive", "UIApplicationDidBecomeActiveNotification"};
    const std::vector<std::string> background{"scene.didEnterBackground", "app.didEnterBackground", "UIApplicationDidEnterBackgroundNotification"};
    const std::vector<std::string> foreground{"scene.willEnterForeground", "app.willEnterForeground", "UIApplicationWillEnterForegroundNotification"};
    // Joins several event groups in order, for steps that pass through more than one change.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Each step starts from the state the one before left. Showing a hidden window gives no
    // events, because it gets no focus. A repeated setSessionAway(true) and focus changes while
    // away give none either. Waking with the window still minimised enters the foreground but
    // stays inactive.
    const Step steps[] = {
        {"another program takes the focus", [&] { otherProgram.show(); otherProgram.activateWindow(); }, resign, UIApplicationState::inactive},
        {"the focus comes back", [&] { window->activateWindow(); }, active, UIApplicationState::active},
        {"minimised while active", [&] { window->showMinimized(); }, resign, UIApplicationState::inactive},
        {"shown again", [&] { window->showNormal(); window->activateWindow(); }, active, UIApplicationState::active},
        {"focus lost, then minimised", [&] { otherProgram.activateWindow(); pumpEvents(); window->showMinimized(); }, resign,
            UIApplicationState::inactive},
        {"brought back by a second start", [&] { f.host->deliver({}); }, active, UIApplicationState::active},
        {"hidden", [&] { window->hide(); }, resign, UIApplicationState::inactive},
        {"shown again after hiding", [&] { window->show(); }, {}, UIApplicationState::inactive},
        // The offscreen platform gives a window shown again no focus by request: as a window manager would.
        {"and given the focus", [&] { QApplication::setActiveWindow(window); }, active, UIApplicationState::active},
        {"the screen locks", [&] { f.host->setSessionAway(true); }, join({resign, background}), UIApplicationState::background},
        {"told twice", [&] { f.host->setSessionAway(true); }, {}, UIApplicationState::background},
        {"the focus moves while away", [&] { otherProgram.activateWindow(); pumpEvents(); window->activateWindow(); }, {},
            UIApplicationState::background},
        {"the person comes back", [&] { f.host->setSessionAway(false); }, join({foreground, active}), UIApplicationState::active},
        {"minimised, then the machine sleeps", [&] { window->showMinimized(); pumpEvents(); f.host->setSessionAway(true); },
            join({resign, background}), UIApplicationState::background},
        {"it wakes with the window still minimised", [&] { f.host->setSessionAway(false); }, foreground, UIApplicationState::inactive},
    };
    // The pump after each action delivers the window events before the list and the state are
    // read.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        pumpEvents();
        EXPECT_EQ(taken(), step.events);
        EXPECT_EQ(UIApplication::shared().applicationState(), step.state);
    }
}

// Closing the window and the desktop's quit shortcut, wherever the keyboard's focus is, quit the
// same way.
TEST(ApplicationHostTests, ClosingTheWindowOrCtrlQQuitsInOrderOnceTheBackgroundTasksEnd)
{
    // Both ways run the whole sequence, each with a fresh fixture.
    for (const std::string how : {"close", "Ctrl+Q"}) {
        SCOPED_TRACE(how);
        HostFixture f;
        UIBackgroundTaskIdentifier saving = UIBackgroundTaskInvalid;
        // The delegate begins a background task on entering the background, so the quit must wait
        // until the task ends.
        RecordingAppDelegate::onBackground = [&] { saving = UIApplication::shared().beginBackgroundTask("save movie"); };
        f.host->launch();
        pumpEvents();
        taken();
        int quitStarted = 0;
        f.host->setQuitStartedHandler([&] { ++quitStarted; });

        if (how == "close") {
            // close() returns false because the window refuses the close event and starts the
            // quit; the window is hidden as part of the quit.
            ASSERT_FALSE(f.windowWidget()->close()) << "closing asks to quit; the window goes with the quit";
        } else {
            // The focus goes to a child widget, so the test checks that the quit shortcut works
            // from wherever the keyboard focus is, not only on the window itself.
            auto* focused = f.windowWidget()->findChild<QWidget*>();
            ASSERT_NE(focused, nullptr);
            focused->setFocus();
            QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
            EXPECT_TRUE(f.windowWidget()->isVisible()) << "another shortcut does not quit";
            QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier);
        }
        EXPECT_FALSE(f.windowWidget()->isVisible());
        pumpEvents();
        // Quitting passes through resign, background and terminate in that order, each callback
        // followed by its notification.
        EXPECT_EQ(taken(), (std::vector<std::string>{"scene.willResignActive", "app.willResignActive",
                               "UIApplicationWillResignActiveNotification", "scene.didEnterBackground", "app.didEnterBackground",
                               "UIApplicationDidEnterBackgroundNotification", "app.willTerminate",
                               "UIApplicationWillTerminateNotification"}));
        EXPECT_EQ(quitStarted, 1);
        // Twenty seconds pass with the task still open; this is short of the limit the next test
        // reaches, so the host has not finished.
        f.loop.advance(20);
        EXPECT_FALSE(f.finished) << "a movie is still being saved";
        // A second quit and a late request while quitting change nothing; the quit-started handler
        // still ran just once.
        f.host->quit();
        f.host->deliver(*desktop::InstanceRequest::fromArguments({"bivista://late"}, std::nullopt, testManifest().instanceVocabulary()));
        EXPECT_EQ(quitStarted, 1);
        // Ending the last open task lets the host finish with status 0 and disconnect the scene.
        UIApplication::shared().endBackgroundTask(saving);
        pumpEvents();
        EXPECT_EQ(f.finished, std::optional(0));
        EXPECT_EQ(taken(), std::vector<std::string>{"scene.didDisconnect"}) << "a request while quitting is dropped";
    }
}

TEST(ApplicationHostTests, BackgroundTasksThatNeverEndAreCutShortAfterThirtySeconds)
{
    HostFixture f;
    int expired = 0;
    UIBackgroundTaskIdentifier stuck = UIBackgroundTaskInvalid;
    RecordingAppDelegate::onBackground = [&] {
        // The expiration handler ends its own task, and that is what lets the host finish.
        stuck = UIApplication::shared().beginBackgroundTask("stuck", [&] {
            ++expired;
            UIApplication::shared().endBackgroundTask(stuck);
        });
    };
    f.host->launch();
    pumpEvents();
    f.host->quit();
    // One tenth of a second short of the limit, nothing has expired yet.
    f.loop.advance(ApplicationHost::kBackgroundTaskSeconds - 0.1);
    EXPECT_FALSE(f.finished);
    EXPECT_EQ(expired, 0);
    f.loop.advance(0.1);
    EXPECT_EQ(expired, 1);
    // An expired task makes the host finish with status 1 rather than 0.
    EXPECT_EQ(f.finished, std::optional(1)) << "work was lost: the status says so";
}

TEST(ApplicationHostTests, RequestsFromASecondStartReachTheSceneAndBringTheWindowBack)
{
    HostFixture f;
    f.host->launch();
    pumpEvents();
    // The window is minimised first, so the request has to bring it back; minimising only resigns
    // active and does not enter the background.
    f.windowWidget()->showMinimized();
    pumpEvents();
    taken();
    const auto manifest = testManifest();
    f.host->deliver(*desktop::InstanceRequest::fromArguments({"bivista://record", "bivista://x"}, std::nullopt, manifest.instanceVocabulary()));
    f.host->deliver(*desktop::InstanceRequest::fromArguments({}, "recordVideo", manifest.instanceVocabulary()));
    pumpEvents();
    auto events = taken();
    // Only the first two events have a fixed order. The action and the activation events come
    // later, and their order is not checked.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 2),
        (std::vector<std::string>{"scene.open bivista://record", "scene.open bivista://x"}));
    EXPECT_NE(std::find(events.begin(), events.end(), "scene.action recordVideo"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "scene.willEnterForeground"), events.end()) << "minimised is not the background";
    EXPECT_FALSE(f.windowWidget()->isMinimized());
    EXPECT_EQ(UIApplication::shared().applicationState(), UIApplicationState::active);
}

TEST(ApplicationHostTests, WithoutScenesTheApplicationDelegateTakesTheURLs)
{
    UISceneConnectionOptions options;
    options.urlContexts = {{*foundation::URL::parse("bivista://first"), {}}};
    // The second argument turns scenes off, so the host has no scene and the application delegate
    // takes the URLs.
    HostFixture f(options, false);
    f.host->launch();
    f.host->deliver(*desktop::InstanceRequest::fromArguments({"bivista://later"}, std::nullopt, testManifest(false).instanceVocabulary()));
    pumpEvents();
    auto events = taken();
    // The first event carries the launch URL; the later URL arrives through applicationOpenURL two
    // places further on.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "app.didFinishLaunching(bivista://first)");
    EXPECT_EQ(events[2], "app.open bivista://later");
    EXPECT_FALSE(f.host->scene());
}

// The first size on a desktop: the phone's, scaled down with its proportions until the window and
// the window manager's frame fit the screen's room for windows; never larger than the phone's.
TEST(ApplicationHostTests, TheFirstWindowSizeIsThePhonesScaledDownToFitTheScreen)
{
    // The insets are top, left, bottom, right. For 1366 × 768 with a 26-point top, the height room
    // is 742, so the width is 742 × 390 / 844 = 342.86, which becomes 342. A 300-point-wide screen
    // with 10-point sides leaves 280 points of width, and the height is 280 × 844 / 390 = 605.95,
    // which becomes 605. On 1920 × 1080 the phone's 390 × 844 already fits, and it is never
    // enlarged.
    struct Case {
        CGSize available;
        UIEdgeInsets frame;
        CGSize expected;
    } cases[] = {
        {{1920, 1080}, {26, 1, 1, 1}, {390, 844}},
        {{1366, 768}, {26, 0, 0, 0}, {342, 742}},
        {{1366, 768}, {21, 1, 5, 1}, {342, 742}},
        {{1366, 768}, {}, {354, 768}},
        {{1280, 800}, {30, 4, 4, 4}, {353, 766}},
        {{300, 1200}, {20, 10, 0, 10}, {280, 605}}, // a narrow screen: the width decides
        {{390, 844}, {}, {390, 844}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.available.width) + " x " + std::to_string(c.available.height));
        EXPECT_EQ(UIWindow::firstSize(c.available, c.frame), c.expected);
    }
}

// The scene's minimum holds for its windows, those made before it was set too, against the
// program's sizes as against the person's.
TEST(ApplicationHostTests, TheScenesMinimumSizeHoldsForItsWindows)
{
    HostFixture f;
    f.host->launch();
    pumpEvents();
    auto window = f.host->scene()->keyWindow();
    // The frame is smaller than the minimum before the restriction exists, so the test checks that
    // setting the minimum grows a window that already exists.
    window->setFrame({0, 0, 300, 500});
    f.host->scene()->setSizeRestrictions({{336, 728}});
    pumpEvents();
    EXPECT_EQ(f.windowWidget()->size(), QSize(336, 728)) << "grown to the new minimum";
    EXPECT_EQ(window->bounds().size(), (CGSize{336, 728}));
    // A resize by the person below the minimum is held back: the bounds stay 336 × 728.
    f.windowWidget()->resize(200, 300);
    pumpEvents();
    EXPECT_EQ(window->bounds().size(), (CGSize{336, 728}));
    // A larger width from the program is kept, while the too-small height is raised to the
    // minimum, giving 800 × 728.
    window->setFrame({0, 0, 800, 600});
    pumpEvents();
    EXPECT_EQ(window->bounds().size(), (CGSize{800, 728}));
    EXPECT_EQ(f.windowWidget()->minimumSize(), QSize(336, 728));
}
