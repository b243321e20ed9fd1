/*
 * Exercises the scene delegate through a full program fixture. A CommandRecorder notes each posted
 * command, whether it was posted on the main thread and whether the window was already shown. The
 * tests cover a cold launch carrying both a URL and a shortcut, and which URL hosts and shortcut
 * types post a command. They also check what the shared social client receives for each batch of
 * URLs, how a second-instance request restores a minimised window before acting, and how scene
 * activation clears the badge.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "Bivista_Pro/app/SocialOpenURLOptions.h"
#include "CommandRecorder.h"
#include "ProgramFixture.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/SocialAppEvents.h"
#include "platform/uikit/UIApplication.h"
#include "support/LogCapture.h"

using namespace uikit;

using testing_support::CommandRecorder;
using testing_support::ProgramFixture;

namespace {

// A text that does not parse is reported as a failure of the current test, with the text attached.
UIOpenURLContext context(const std::string& text, UIOpenURLContext::Options options = {})
{
    auto url = foundation::URL::parse(text);
    EXPECT_TRUE(url) << text;
    return {*url, std::move(options)};
}

// The shared SocialAppEvents keeps every hand-over across the whole test, so only the last one
// describes the most recent call.
std::optional<services::SocialHandOver> lastHandOver()
{
    auto handOvers = services::SocialAppEvents::shared().handOvers();
    if (handOvers.empty())
        return std::nullopt;
    return handOvers.back();
}

} // namespace

TEST(SceneDelegateTests, AColdLaunchShowsTheWindowBeforeItsURLAndShortcutStartARecording)
{
    CommandRecorder recorder;
    UISceneConnectionOptions options;
    options.urlContexts = {context("bivista://record")};
    // One URL plus one shortcut, each expected to post startVideoRecording once, gives the two
    // names checked below.
    options.shortcutItem = UIApplicationShortcutItem{"recordVideo", "Record Video"};
    ProgramFixture f(options);
    ASSERT_TRUE(f.sceneDelegate()) << "Info.json's scene manifest names SceneDelegate";
    EXPECT_EQ(f.host->scene()->session().configuration.name, std::optional<std::string>("Default Configuration"));
    auto window = f.sceneDelegate()->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    auto* widget = static_cast<QWidget*>(window->widget());
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->windowTitle(), "Bivista Pro");
    EXPECT_EQ(widget->size(), QSize(390, 844));
    ASSERT_EQ(recorder.names(), (std::vector<std::string>{"startVideoRecording", "startVideoRecording"}));
    for (auto& post : recorder.posts) {
        EXPECT_TRUE(post.onMainThread);
        EXPECT_TRUE(post.windowShown) << "the window is up before the command";
    }
}

TEST(SceneDelegateTests, OnlyAURLWhoseHostIsExactlyRecordPostsTheCommandOncePerURL)
{
    struct Case {
        std::vector<std::string> urls;
        std::size_t posts;
    };
    const Case cases[] = {
        {{"bivista://record"}, 1},
        {{"bivista://Record"}, 0},
        {{"bivista://record", "bivista://record"}, 2},
        {{"other-scheme://record/some/path?camera=front#x"}, 1},
        {{"bivista://camera", "bivista://record"}, 1},
        {{"bivista:record"}, 0},
        {{"bivista:///record"}, 0},
        {{"bivista://recording"}, 0},
        {{}, 0},
    };
    ProgramFixture f;
    auto scene = f.host->scene();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.urls));
        CommandRecorder recorder;
        std::vector<UIOpenURLContext> contexts;
        for (auto& url : c.urls)
            contexts.push_back(context(url));
        // The count is taken before each case because hand-overs pile up across cases in the
        // shared instance.
        const auto handOversBefore = services::SocialAppEvents::shared().handOvers().size();
        auto log = testing_support::LogCapture::install();
        f.sceneDelegate()->sceneOpenURLContexts(*scene, contexts);
        log->uninstall();
        EXPECT_EQ(recorder.posts.size(), c.posts);
        std::size_t ignored = 0;
        for (auto& message : log->messages())
            ignored += message.starts_with("Ignored the URL ") && message.ends_with(": its host is not \"record\"");
        EXPECT_EQ(ignored, c.urls.size() - c.posts) << "every other URL is logged";
        // The first URL of a batch goes to the social client; an empty batch hands nothing.
        const auto handOvers = services::SocialAppEvents::shared().handOvers();
        if (c.urls.empty()) {
            EXPECT_EQ(handOvers.size(), handOversBefore);
            continue;
        }
        ASSERT_TRUE(lastHandOver());
        EXPECT_EQ(lastHandOver()->kind, services::SocialHandOverKind::openURL);
        EXPECT_EQ(lastHandOver()->url, c.urls.front());
    }
}

TEST(SceneDelegateTests, TheSocialClientGetsTheOpenersRealSourceAndAnnotation)
{
    ProgramFixture f;
    auto scene = f.host->scene();
    UIOpenURLContext::Options options;
    options.sourceApplication = "org.example.Launcher";
    options.annotation = foundation::Dictionary{{"campaign", "spring"}};
    // Only the first context of the batch reaches the social client, so its source and annotation
    // are the ones expected. The second URL's options are never seen.
    f.sceneDelegate()->sceneOpenURLContexts(*scene, {context("bivista://record", options), context("bivista://other")});
    ASSERT_TRUE(lastHandOver());
    EXPECT_EQ(lastHandOver()->url, "bivista://record");
    EXPECT_EQ(lastHandOver()->options, (foundation::Dictionary{
        {std::string(bivista::kOpenURLSourceApplicationKey), "org.example.Launcher"},
        {std::string(bivista::kOpenURLAnnotationKey), foundation::Dictionary{{"campaign", "spring"}}}}));

    // The desktop's launcher tells neither: nothing stands in for them.
    f.sceneDelegate()->sceneOpenURLContexts(*scene, {context("bivista://record")});
    ASSERT_TRUE(lastHandOver());
    // With no source application or annotation, the options dictionary is empty rather than
    // holding placeholder keys.
    EXPECT_EQ(lastHandOver()->options, foundation::Dictionary{});
}

TEST(SceneDelegateTests, OnlyTheRecordVideoShortcutIsHandled)
{
    ProgramFixture f;
    auto scene = std::dynamic_pointer_cast<UIWindowScene>(f.host->scene());
    struct Case {
        std::string type;
        bool handled;
    };
    // The cases include a different capitalisation and an empty type, which are both rejected like
    // any other unknown shortcut.
    for (const auto& c : {Case{"recordVideo", true}, Case{"takePhoto", false}, Case{"RecordVideo", false}, Case{"", false}}) {
        SCOPED_TRACE(c.type);
        CommandRecorder recorder;
        std::optional<bool> handled;
        // The completion fills the optional. If it were never called, the value would stay nullopt
        // and fail the comparison even for unhandled types.
        f.sceneDelegate()->windowScenePerformActionFor(*scene, {c.type, "Title"}, [&](bool h) { handled = h; });
        EXPECT_EQ(handled, std::optional(c.handled));
        EXPECT_EQ(recorder.posts.size(), c.handled ? 1u : 0u);
    }
}

TEST(SceneDelegateTests, ASecondStartsTriggerBringsTheMinimisedWindowBackBeforeItActs)
{
    ProgramFixture f;
    auto* widget = static_cast<QWidget*>(f.sceneDelegate()->window()->widget());
    // The same restore rule is checked for a URL argument and for a shortcut name, each parsed
    // with the manifest's instance vocabulary.
    for (const auto& request : {*desktop::InstanceRequest::fromArguments({"bivista://record"}, std::nullopt, f.manifest.instanceVocabulary()),
             *desktop::InstanceRequest::fromArguments({}, "recordVideo", f.manifest.instanceVocabulary())}) {
        // The window is minimised afresh before each request, so each delivery has to restore it.
        widget->showMinimized();
        testing_support::pumpEvents();
        ASSERT_TRUE(widget->isMinimized());
        CommandRecorder recorder;
        f.host->deliver(request);
        testing_support::pumpEvents();
        ASSERT_EQ(recorder.posts.size(), 1u);
        EXPECT_TRUE(recorder.posts[0].windowShown) << "restored before the command was posted";
        EXPECT_FALSE(widget->isMinimized());
    }
}

TEST(SceneDelegateTests, SceneActivationClearsTheBadge)
{
    ProgramFixture f;
    auto& application = UIApplication::shared();
    // A nonzero badge makes the reset to zero observable.
    application.setApplicationIconBadgeNumber(7);
    // A scene application hears of activation through its scene only.
    f.sceneDelegate()->sceneDidBecomeActive(*f.host->scene());
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
}
