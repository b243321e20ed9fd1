// The camera screen's shutter in real time: the record button on the real clock, with the cameras
// delivering at their own pace, counts the seconds, saves the movie and shows its thumbnail.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/engine/App.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

// Qt last: its keyword macros would clash with the engine's names.
#include <QApplication>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using testing_support::runFor;

std::size_t moviesIn(const fs::path& folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        count += entry.path().extension() == ".mov";
    return count;
}

void tap(uikit::UIWindow& window, const uikit::UIView& view)
{
    const auto b = view.bounds();
    pointer::click(window, view.convertPoint({b.x + b.width / 2, b.y + b.height / 2}, nullptr));
}

} // namespace

TEST(MainViewControllerShutterE2ETests, TheRecordButtonCountsTheSecondsAndLeavesAMovieAndItsThumbnail)
{
    testing_support::ensureQtApplication();
    bivista::App::shared().setLastTakenAssetData(std::nullopt);
    auto screen = std::make_shared<bivista::MainViewController>();
    auto scene = uikit::UIWindowScene::make({}, nullptr);
    auto window = uikit::UIWindow::make(scene);
    window->setFrame({0, 0, 390, 844});
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    runFor(10, [&] { return screen->camera()->isRunning(); });
    ASSERT_TRUE(screen->camera()->isRunning());
    const auto& c = screen->controls();

    tap(*window, *c.recordButton);
    runFor(5, [&] { return screen->camera()->isRecording(); });
    ASSERT_TRUE(screen->camera()->isRecording());
    runFor(2.5);
    EXPECT_FALSE(c.durationLabel->isHidden());
    const auto text = c.durationLabel->text();
    EXPECT_TRUE(text == "00:02" || text == "00:03") << text; // the ticker keeps real time, give or take a busy machine
    EXPECT_TRUE(c.recordButton->isEnabled()) << "the lock is over after 1.5 s";

    tap(*window, *c.recordButton);
    EXPECT_TRUE(c.durationLabel->isHidden());
    const fs::path library = foundation::Paths::videosDir() / "Bivista";
    runFor(30, [&] { return moviesIn(library) == 1 && !c.lastTakenImageView->isHidden(); });
    EXPECT_EQ(moviesIn(library), 1u);
    EXPECT_FALSE(c.lastTakenImageView->isHidden());
    EXPECT_TRUE(bivista::App::shared().lastTakenAssetData());
    screen->camera()->stopRunning();
    runFor(1);
}
