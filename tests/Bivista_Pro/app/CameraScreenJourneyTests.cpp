// The camera screen and the settings screen together, in the whole program, as a person uses them:
// what is switched in the settings shows on the camera screen at once and decides what the next
// recording or photo saves.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bivista_Pro/app/LayoutPanel.h"
#include "Bivista_Pro/app/MySettingsViewController.h"
#include "Bivista_Pro/app/SwitchCell.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "ProgramScreenFixture.h"
#include "platform/foundation/Paths.h"
#include "platform/services/BackendServices.h"
#include "platform/uikit/interface/UINavigationController.h"
#include "platform/uikit/interface/UISwitch.h"

using bivista::LayoutMode;
using bivista::MySettingsViewController;
using testing_support::filesIn;
using testing_support::ProgramScreen;
namespace fs = std::filesystem;

namespace {

// The settings screen's rows of the "Camera" section, in their order on screen.
enum class Row { composite, back, front, stabilization, frontFlip, teleprompter };

struct Journey : ProgramScreen {
    std::size_t analyticsFrom = analyticsSize();

    static fs::path analyticsFile() { return services::BackendServices::defaultApp()->analytics().file(); }
    static std::size_t analyticsSize() { return testing_support::readFile(analyticsFile()).size(); }
    static fs::path movies() { return foundation::Paths::videosDir() / "Bivista"; }
    static fs::path photos() { return foundation::Paths::picturesDir() / "Bivista"; }

    // The names of the usage events written since the last call.
    std::vector<std::string> eventsSent()
    {
        settle();
        auto names = testing_support::namesIn(analyticsFile(), analyticsFrom, "name");
        analyticsFrom = analyticsSize();
        return names;
    }

    std::shared_ptr<MySettingsViewController> openSettings()
    {
        tap(screen->controls().settingsButton);
        loop.advance(1);
        settle();
        auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(screen->presentedViewController());
        return navigation ? std::dynamic_pointer_cast<MySettingsViewController>(navigation->topViewController()) : nullptr;
    }
    void turn(MySettingsViewController& settings, Row row)
    {
        auto cell = std::dynamic_pointer_cast<bivista::SwitchCell>(settings.tableView()->cellForRow({0, static_cast<int>(row)}));
        ASSERT_TRUE(cell);
        tap(cell->uiSwitch());
    }
    void closeSettings()
    {
        auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(screen->presentedViewController());
        ASSERT_TRUE(navigation);
        tap(navigation->navigationBar()->rightButtons().at(0));
        loop.advance(1);
        settle();
        ASSERT_FALSE(screen->presentedViewController());
    }

    // Presses record, films `seconds` of the manual clock, presses again and waits for the save.
    void recordFor(int seconds, std::size_t moviesAfter)
    {
        tap(screen->controls().recordButton);
        ASSERT_TRUE(screen->camera()->isRecording());
        for (int second = 0; second < seconds; ++second) {
            pumpFrame();
            loop.advance(1);
        }
        pumpFrame();
        loop.advance(1); // past the record button's lock
        tap(screen->controls().recordButton);
        ASSERT_FALSE(screen->isRecordingShown());
        // The tap settled the writers, which finished the movies, and the library, which took them.
        ASSERT_GE(filesIn(movies(), ".mov").size(), moviesAfter);
        loop.advance(2);
        settle();
    }

    void shoot(const std::string& name)
    {
        testing_support::saveScreenshot(*window->snapshot(), "journey-" + name + ".png");
    }
};

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::ranges::find(names, name) != names.end();
}

} // namespace

TEST(CameraScreenJourneyTests, TheTeleprompterSwitchedOnInTheSettingsShowsOnTheCameraScreenWhileTheyAreOpen)
{
    Journey f;
    const auto& text = *f.screen->controls().textPromptView;
    ASSERT_TRUE(text.isHidden()) << "off at first launch";
    auto settings = f.openSettings();
    ASSERT_TRUE(settings);
    f.turn(*settings, Row::teleprompter);
    EXPECT_FALSE(text.isHidden());
    EXPECT_FALSE(f.screen->controls().textPromptScrollButton->isHidden());
    EXPECT_EQ(f.screen->presentedViewController()->children().front(), settings) << "still open";
    f.turn(*settings, Row::teleprompter);
    EXPECT_TRUE(text.isHidden());
    EXPECT_TRUE(f.screen->controls().textPromptScrollButton->isHidden());
}

TEST(CameraScreenJourneyTests, TheOutputsSwitchedInTheSettingsDecideWhatTheNextRecordingSaves)
{
    Journey f;
    auto settings = f.openSettings();
    ASSERT_TRUE(settings);
    f.turn(*settings, Row::composite);
    f.turn(*settings, Row::back);
    f.closeSettings();
    ASSERT_FALSE(bivista::App::shared().enableSaveComposite());
    ASSERT_TRUE(bivista::App::shared().enableSaveBackCamera());
    f.eventsSent();
    f.recordFor(2, 1);
    f.loop.advance(1);
    f.settle();
    EXPECT_EQ(filesIn(Journey::movies(), ".mov").size(), 1u) << "the back camera's movie alone";
    EXPECT_TRUE(contains(f.eventsSent(), "recordVideo"));

    // With every output off the record button refuses, says so, and nothing is tracked.
    settings = f.openSettings();
    ASSERT_TRUE(settings);
    f.turn(*settings, Row::back);
    f.closeSettings();
    f.tap(f.screen->controls().recordButton);
    EXPECT_FALSE(f.screen->camera()->isRecording());
    EXPECT_FALSE(f.screen->isRecordingShown());
    ASSERT_EQ(f.alerts().size(), 1u);
    f.shoot("refused");
    EXPECT_FALSE(contains(f.eventsSent(), "recordVideo"));
    EXPECT_EQ(filesIn(Journey::movies(), ".mov").size(), 1u);
}

// Start, the circle layout, a recording of five seconds, a photo, the back camera's movie switched
// on in the settings, a second recording, quit: the library holds what each step saved.
TEST(CameraScreenJourneyTests, AFirstSessionFromStartToQuit)
{
    auto f = std::make_unique<Journey>();
    ASSERT_TRUE(f->screen->camera()->isRunning());
    f->pumpFrame();
    EXPECT_EQ(f->screen->controls().microphoneLabel->text(), "Built-in Microphone") << "the microphone in use is named from the start";
    f->shoot("1-start");

    f->tap(f->screen->controls().layoutButton);
    f->loop.advance(1);
    f->settle();
    const auto& panel = f->screen->layoutPanel();
    ASSERT_FALSE(panel->isHidden());
    f->shoot("2-layout-panel");
    f->tap(panel->buttons().at(LayoutMode::pipCircle));
    EXPECT_EQ(bivista::LayoutManager::shared()->layout(), LayoutMode::pipCircle);
    f->tap(panel->dismissButton());
    f->loop.advance(1);
    f->settle();
    f->pumpFrame();
    f->shoot("3-circle");

    f->recordFor(5, 1);
    EXPECT_EQ(filesIn(Journey::movies(), ".mov").size(), 1u) << "the composite alone, as a first launch saves";
    auto sent = f->eventsSent();
    EXPECT_TRUE(contains(sent, "changeLayout"));
    EXPECT_TRUE(contains(sent, "recordVideo"));
    EXPECT_TRUE(contains(sent, "recordVideo_End"));

    f->tap(f->screen->controls().captureModeButton);
    f->loop.advance(1);
    f->settle();
    ASSERT_FALSE(f->screen->controls().takePhotoButton->isHidden());
    f->tap(f->screen->controls().takePhotoButton);
    f->pumpFrame();
    ASSERT_EQ(filesIn(Journey::photos(), ".png").size(), 1u) << "one photo, of the composite";
    f->loop.advance(1);
    f->settle();
    f->shoot("4-photo-taken");
    EXPECT_TRUE(contains(f->eventsSent(), "takePhoto"));

    auto settings = f->openSettings();
    ASSERT_TRUE(settings);
    f->turn(*settings, Row::back);
    f->shoot("5-settings");
    f->closeSettings();
    f->tap(f->screen->controls().captureModeButton);
    f->loop.advance(1);
    f->settle();
    ASSERT_FALSE(f->screen->controls().recordButton->isHidden());
    f->recordFor(3, 3);
    f->shoot("6-after-second-recording");

    f.reset(); // quits the program
    EXPECT_EQ(filesIn(Journey::movies(), ".mov").size(), 3u) << "the first composite, then the composite and the back camera's";
    EXPECT_EQ(filesIn(Journey::photos(), ".png").size(), 1u);
}
