#include <gtest/gtest.h>

#include <QWidget>

#include "ProgramFixture.h"
#include "platform/uikit/interface/detail/ViewWidget.h"

using namespace uikit;

using testing_support::ProgramFixture;

TEST(SceneDelegateTests, TheWindowShowsTheLaunchURLsAndActionOnThePlaceholderScreen)
{
    UISceneConnectionOptions options;
    options.urlContexts = {{*foundation::URL::parse("bivista://record"), {}}};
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
    EXPECT_EQ(f.root()->entries(), (std::vector<std::string>{"URL bivista://record", "Action recordVideo"}));
}

TEST(SceneDelegateTests, LaterRequestsAreListedAndOnlyTheDeclaredShortcutIsHandled)
{
    ProgramFixture f;
    EXPECT_EQ(f.root()->listText(), "Nothing yet. Try: bivista bivista://record");
    f.host->deliver(*InstanceRequest::fromArguments({"bivista://record?camera=front"}, std::nullopt, f.manifest));
    f.host->deliver(*InstanceRequest::fromArguments({}, "recordVideo", f.manifest));
    testing_support::pumpEvents();
    EXPECT_EQ(f.root()->listText(), "• URL bivista://record?camera=front\n• Action recordVideo");

    std::optional<bool> handled;
    auto scene = std::dynamic_pointer_cast<UIWindowScene>(f.host->scene());
    f.sceneDelegate()->windowScenePerformActionFor(*scene, {"takePhoto", "Take Photo"}, [&](bool h) { handled = h; });
    EXPECT_EQ(handled, std::optional(false));
    f.sceneDelegate()->windowScenePerformActionFor(*scene, {"recordVideo", "Record Video"}, [&](bool h) { handled = h; });
    EXPECT_EQ(handled, std::optional(true));

    // The list is drawn: the window's picture changes as entries arrive.
    auto before = f.sceneDelegate()->window()->snapshot();
    f.root()->addEntry("URL bivista://one-more");
    testing_support::pumpEvents();
    auto after = f.sceneDelegate()->window()->snapshot();
    EXPECT_NE(before->pixels(), after->pixels());
}
