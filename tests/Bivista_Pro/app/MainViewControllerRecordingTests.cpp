// The camera screen's shutter driven as a person drives it: the record and photo buttons and the
// volume keys on the window, the commands as the deep link and the remote post them, on the
// synthetic cameras with a manual clock; then the library folders, the usage events and the
// controls say what happened.

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "Bivista_Pro/app/DeeplinkManager.h"
#include "Bivista_Pro/engine/Camera.h"
#include "Kykit2/services/Localization.h"
#include "RecordingFixture.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/photos/AvailableSpace.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/MPVolumeView.h"

using bivista::CaptureMode;
using bivista::DeeplinkManager;
using bivista::MainViewController;
using testing_support::RecordingFixture;

namespace {

const std::string kStarted = "track recordVideo points=0 layout=pipSquare layoutSwitch=ab";

// Posted as the deep link and the remote post it; the screen has it once the main loop turns.
void command(std::string_view name)
{
    foundation::NotificationCenter::defaultCenter().post(std::string(name));
    testing_support::pumpEvents();
}

struct Rect {
    int x, y, width, height;
};

// The mean of the rectangle's red, green and blue, 0 to 255.
double brightness(const uikit::UIImage& image, Rect r)
{
    double sum = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const auto p = image.pixelAt(x, y);
            sum += (p.r + p.g + p.b) / 3.0;
        }
    return sum / (r.width * r.height);
}

// As the capture-mode switch stores it.
void storePhotoMode(testing_support::ScreenFixture& s)
{
    s.defaults->set("captureMode", foundation::PropertyList("photo"));
}

bool showsStopImage(const MainViewController& screen)
{
    auto stop = uikit::UIImage::named("video-stop-record", *foundation::Bundle::main());
    auto shown = screen.controls().recordButton->image(uikit::UIControlState::normal);
    return stop && shown && shown->pixelWidth() == stop->pixelWidth() && shown->pixels() == stop->pixels();
}

// The controls of a screen that records, or of one that does not.
void expectRecordingShown(const MainViewController& screen, bool recording)
{
    const auto& c = screen.controls();
    EXPECT_EQ(screen.isRecordingShown(), recording);
    EXPECT_EQ(showsStopImage(screen), recording);
    EXPECT_EQ(c.durationLabel->isHidden(), !recording);
    EXPECT_EQ(c.miniTakePhotoButton->isHidden(), !recording);
    EXPECT_EQ(c.captureModeButton->isHidden(), recording);
    EXPECT_EQ(c.microphoneStack->isUserInteractionEnabled(), !recording);
}

} // namespace

TEST(MainViewControllerRecordingTests, TheRecordButtonRecordsAMovieAndEndsWithThePointsOfItsLength)
{
    struct Case {
        int seconds;
        int points;
    };
    const Case cases[] = {{4, 1}, {5, 2}, {29, 2}, {30, 3}, {60, 4}, {119, 4}, {120, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        RecordingFixture f;
        uikit::UIApplication::shared().setIdleTimerDisabled(false);
        f.tap(f.screen->controls().recordButton);
        EXPECT_EQ(f.usageEvents(), std::vector<std::string>{kStarted});
        EXPECT_TRUE(f.screen->camera()->isRecording());
        expectRecordingShown(*f.screen, true);
        EXPECT_TRUE(uikit::UIApplication::shared().isIdleTimerDisabled());
        f.record(c.seconds);
        EXPECT_EQ(f.screen->controls().durationLabel->text(), MainViewController::durationText(c.seconds));

        f.tap(f.screen->controls().recordButton);
        EXPECT_FALSE(f.screen->camera()->isRecording());
        expectRecordingShown(*f.screen, false);
        EXPECT_FALSE(uikit::UIApplication::shared().isIdleTimerDisabled()) << "the screen may dim again";
        EXPECT_EQ(f.usageEvents(), std::vector<std::string>{"end recordVideo points=" + std::to_string(c.points) + " duration="
                                       + std::to_string(c.seconds) + ".0 layout=pipSquare layoutSwitch=ab"});
        // Each recording is one more movie in the library (the cases share the test's folders).
        const auto movies = static_cast<std::size_t>(&c - cases + 1);
        ASSERT_TRUE(f.moviesSaved(movies));
        EXPECT_EQ(RecordingFixture::filesIn(RecordingFixture::moviesFolder(), ".mov").size(), movies);
        if (&c == &cases[0]) {
            // The last composed picture became the thumbnail, 40 points at the screen's scale.
            auto stored = f.app.lastTakenAssetData();
            ASSERT_TRUE(stored);
            auto thumbnail = uikit::UIImage::fromPNG(*stored);
            ASSERT_TRUE(thumbnail);
            EXPECT_EQ(std::max(thumbnail->pixelWidth(), thumbnail->pixelHeight()),
                static_cast<int>(std::lround(40 * uikit::UIScreen::main().scale())));
            EXPECT_FALSE(f.screen->controls().lastTakenImageView->isHidden());
        }
    }
}

TEST(MainViewControllerRecordingTests, ARecordingStoppedByTheBackgroundOrByQuittingLeavesItsThumbnail)
{
    struct Case {
        const char* name;
        std::vector<std::string_view> posted; // as the application host posts them
    };
    const Case cases[] = {
        {"the background", {uikit::UIApplicationDidEnterBackgroundNotification}},
        {"quitting", {uikit::UIApplicationDidEnterBackgroundNotification, uikit::UIApplicationWillTerminateNotification}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFixture f;
        f.app.setLastTakenAssetData(std::nullopt);
        f.tap(f.screen->controls().recordButton);
        f.record(2);
        for (auto name : c.posted)
            foundation::NotificationCenter::defaultCenter().post(std::string(name));
        // The stop is on the camera's queue by the time the post returns; once that queue has run
        // it, the camera records no more (read earlier, the flag raced the queue's thread).
        foundation::ManualRunLoop::drain(*f.manager().sessionQueue());
        EXPECT_FALSE(f.screen->camera()->isRecording());
        // The quit waits for the thumbnail as for the movie: the task ends once it is stored.
        EXPECT_GE(uikit::UIApplication::shared().backgroundTaskCount(), 1u);
        ASSERT_TRUE(f.moviesSaved(1));
        auto stored = f.app.lastTakenAssetData();
        ASSERT_TRUE(stored) << "the next start shows this recording's picture";
        EXPECT_TRUE(uikit::UIImage::fromPNG(*stored));
        EXPECT_EQ(uikit::UIApplication::shared().backgroundTaskCount(), 0u);
    }
}

TEST(MainViewControllerRecordingTests, TheButtonIsLockedForASecondAndAHalfAfterEachStartAndStop)
{
    RecordingFixture f;
    const auto& button = f.screen->controls().recordButton;
    f.tap(button);
    f.loop.advance(1.4);
    f.tap(button);
    EXPECT_TRUE(f.screen->camera()->isRecording()) << "a tap on the locked button does nothing";
    f.loop.advance(0.1);
    EXPECT_TRUE(button->isEnabled());
    f.tap(button);
    EXPECT_FALSE(f.screen->camera()->isRecording());
    EXPECT_FALSE(button->isEnabled());
    // A command start during the lock does not shorten the lock that follows it.
    command(DeeplinkManager::startVideoRecording);
    f.loop.advance(0.2);
    f.settle();
    ASSERT_TRUE(f.screen->isRecordingShown());
    f.loop.advance(1.3);
    EXPECT_FALSE(button->isEnabled()) << "the start's lock holds until 1.5 s after it";
    f.loop.advance(0.2);
    EXPECT_TRUE(button->isEnabled());
}

TEST(MainViewControllerRecordingTests, CommandsAreNeitherTrackedNorEndedButAButtonStopIsEnded)
{
    RecordingFixture f;
    command(DeeplinkManager::startVideoRecording);
    f.loop.advance(0.2);
    f.settle();
    EXPECT_TRUE(f.screen->camera()->isRecording());
    f.record(3);
    command(DeeplinkManager::stopVideoRecording);
    f.settle();
    EXPECT_FALSE(f.screen->camera()->isRecording());
    expectRecordingShown(*f.screen, false);
    EXPECT_EQ(f.usageEvents(), std::vector<std::string>{});
    // A stop while not recording does nothing.
    command(DeeplinkManager::stopVideoRecording);
    f.settle();

    // Started by a command, stopped by the button: ended and rewarded, its start never tracked.
    f.loop.advance(2);
    command(DeeplinkManager::startVideoRecording);
    f.loop.advance(0.2);
    f.settle();
    f.record(6);
    f.tap(f.screen->controls().recordButton);
    EXPECT_EQ(f.usageEvents(), std::vector<std::string>{"end recordVideo points=2 duration=6.0 layout=pipSquare layoutSwitch=ab"});
    EXPECT_TRUE(f.moviesSaved(2));
}

TEST(MainViewControllerRecordingTests, ACommandStartWaitsForTheCameraAndAStopEndsTheWait)
{
    struct Case {
        const char* name;
        double configuredAfter; // seconds after the command
        std::string_view meanwhile; // posted half a second after the command
        bool records;
    };
    const Case cases[] = {
        {"set up after a second", 1.0, {}, true},
        {"set up at the last try", 4.1, {}, true},
        {"set up too late", 4.3, {}, false},
        {"stopped while waiting", 1.0, DeeplinkManager::stopVideoRecording, false},
        {"in the background while waiting", 1.0, uikit::UIApplicationDidEnterBackgroundNotification, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFixture f({}, {}, RecordingFixture::Show::later);
        // The camera's queue holds the set-up until the test lets it go.
        auto queue = f.manager().sessionQueue();
        queue->suspend();
        f.show();
        command(DeeplinkManager::startVideoRecording);
        double waited = 0;
        if (!c.meanwhile.empty()) {
            f.loop.advance(0.5);
            command(c.meanwhile);
            f.settle();
            waited = 0.5;
        }
        f.loop.advance(c.configuredAfter - waited);
        EXPECT_FALSE(f.screen->isRecordingShown());
        queue->resume();
        f.settle();
        ASSERT_TRUE(f.screen->camera()->setupCompleted());
        f.loop.advance(5);
        f.settle();
        EXPECT_EQ(f.screen->camera()->isRecording(), c.records);
        EXPECT_EQ(f.screen->isRecordingShown(), c.records);
        EXPECT_EQ(f.usageEvents(), std::vector<std::string>{}) << "a command start is not tracked";
    }
}

TEST(MainViewControllerRecordingTests, TheVolumeKeyStartsTakesAPhotoDuringTheLockThenStopsAndInPhotoModeTakesPhotos)
{
    RecordingFixture f;
    f.volumeKey();
    EXPECT_TRUE(f.screen->isRecordingShown());
    f.record(1);
    f.volumeKey(); // within the lock
    f.pumpFrame();
    EXPECT_TRUE(f.screen->isRecordingShown());
    EXPECT_EQ(f.usageEvents(), (std::vector<std::string>{kStarted, "track takePhotoWhileRecording points=0"}));
    f.loop.advance(1);
    f.pumpFrame();
    f.volumeKey(); // after it
    EXPECT_FALSE(f.screen->isRecordingShown());
    EXPECT_EQ(f.usageEvents(), std::vector<std::string>{"end recordVideo points=1 duration=2.0 layout=pipSquare layoutSwitch=ab"});

    storePhotoMode(f);
    f.screen->restoreCameraState();
    f.settle();
    ASSERT_EQ(f.screen->captureMode(), CaptureMode::photo);
    f.volumeKey();
    f.pumpFrame();
    EXPECT_FALSE(f.screen->isRecordingShown());
    EXPECT_EQ(f.usageEvents(), std::vector<std::string>{"track takePhoto points=1"});
    // A press the system posts on another thread is handled on the main thread all the same.
    std::thread([] {
        foundation::NotificationCenter::defaultCenter().post(std::string(uikit::AVSystemControllerSystemVolumeDidChangeNotification), {},
            {{std::string(uikit::AVSystemControllerAudioVolumeChangeReasonNotificationParameter),
                std::string(uikit::AVSystemControllerExplicitVolumeChange)}});
    }).join();
    f.settle();
    f.pumpFrame();
    EXPECT_EQ(f.usageEvents(), std::vector<std::string>{"track takePhoto points=1"});
    // A change of the volume that no key made is no press.
    foundation::NotificationCenter::defaultCenter().post(std::string(uikit::AVSystemControllerSystemVolumeDidChangeNotification), {},
        {{std::string(uikit::AVSystemControllerAudioVolumeChangeReasonNotificationParameter), std::string("RouteChange")}});
    f.settle();
    EXPECT_FALSE(f.screen->camera()->isShootingPhoto());
    EXPECT_EQ(RecordingFixture::filesIn(RecordingFixture::photosFolder(), ".png").size(), 3u);
}

TEST(MainViewControllerRecordingTests, APhotoAskedForWhileRecordingCountsAsOneThoughTheRecordingStopsBeforeItIsTaken)
{
    RecordingFixture f;
    f.tap(f.screen->controls().recordButton);
    f.pumpFrame();
    f.tap(f.screen->controls().miniTakePhotoButton);
    command(DeeplinkManager::stopVideoRecording);
    f.settle(); // the stop reaches the engine on its session queue
    ASSERT_FALSE(f.screen->camera()->isRecording());
    f.pumpFrame(); // the photo is taken from this picture, after the stop
    EXPECT_EQ(f.usageEvents(), (std::vector<std::string>{kStarted, "track takePhotoWhileRecording points=0"}));
}

TEST(MainViewControllerRecordingTests, APhotoOfAllThreeOutputsSavesThreePicturesAndKeepsItsThumbnail)
{
    RecordingFixture f({}, [](testing_support::ScreenFixture& s) {
        storePhotoMode(s);
        s.app.setLastTakenAssetData(std::nullopt);
    });
    f.setOutputs(true, true, true);
    f.pumpFrame();
    ASSERT_FALSE(f.app.lastTakenAssetData());
    f.tap(f.screen->controls().takePhotoButton);
    // The flash: the preview goes dark and comes back over a quarter of a second.
    f.loop.advance(0.05);
    f.pumpFrame();
    auto flash = f.window->snapshot();
    ASSERT_TRUE(flash);
    RecordingFixture::save(*flash, "photo-flash.png");
    f.loop.advance(MainViewController::kFlashDuration);
    auto after = f.window->snapshot();
    ASSERT_TRUE(after);
    const Rect area{0, 200, 390, 400};
    EXPECT_LT(brightness(*flash, area), 0.5 * brightness(*after, area)) << "dark at first";
    EXPECT_GT(brightness(*after, area), 20) << "the picture is back";

    EXPECT_EQ(f.usageEvents(), std::vector<std::string>{"track takePhoto points=1"});
    EXPECT_EQ(RecordingFixture::filesIn(RecordingFixture::photosFolder(), ".png").size(), 3u);
    const auto& thumbnail = *f.screen->controls().lastTakenImageView;
    EXPECT_FALSE(thumbnail.isHidden());
    ASSERT_TRUE(thumbnail.image());
    auto stored = f.app.lastTakenAssetData();
    ASSERT_TRUE(stored);
    auto picture = uikit::UIImage::fromPNG(*stored);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelHeight(), static_cast<int>(std::lround(40 * uikit::UIScreen::main().scale())));
    RecordingFixture::save(*f.grab(), "photo-thumbnail.png");
}

TEST(MainViewControllerRecordingTests, ARecordingTheEngineEndsReturnsTheControlsToIdleAndTheNextPressStartsAgain)
{
    RecordingFixture f;
    std::atomic<std::uint64_t> space{std::uint64_t{1} << 40};
    photos::setAvailableSpaceForTesting([&](const std::filesystem::path&) { return std::optional<std::uint64_t>(space.load()); });
    f.tap(f.screen->controls().recordButton);
    f.record(2);
    space = 1000; // the disk fills up
    f.record(2);
    f.settleAll();
    EXPECT_FALSE(f.screen->camera()->isRecording());
    expectRecordingShown(*f.screen, false);
    auto alert = f.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), kykit::localizedString("recording-stopped-low-space", std::nullopt, *foundation::Bundle::main()));
    alert->chooseAction(alert->actions().front());
    f.loop.advance(1);
    EXPECT_EQ(f.usageEvents(), (std::vector<std::string>{kStarted, "error error " + alert->message().value_or("")}))
        << "recorded, not ended";

    space = std::uint64_t{1} << 40;
    f.tap(f.screen->controls().recordButton);
    EXPECT_TRUE(f.screen->isRecordingShown());
    f.settle();
    EXPECT_TRUE(f.screen->camera()->isRecording()) << "a new recording, not a stop";
    EXPECT_EQ(f.usageEvents(), std::vector<std::string>{kStarted});
    photos::setAvailableSpaceForTesting({});
}

TEST(MainViewControllerRecordingTests, WithNoOutputARecordingOrPhotoIsRefusedWithAnAlertAndNothingIsTracked)
{
    RecordingFixture f;
    f.setOutputs(false, false, false);
    const auto refusal = kykit::localizedString("no-output-enabled", std::nullopt, *foundation::Bundle::main());
    ASSERT_NE(refusal, "no-output-enabled") << "the table has the text";
    f.tap(f.screen->controls().recordButton);
    f.loop.advance(1);
    auto alert = f.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), refusal);
    RecordingFixture::save(*f.grab(), "alert-no-output.png");
    alert->chooseAction(alert->actions().front());
    f.loop.advance(1);
    EXPECT_FALSE(f.screen->camera()->isRecording());
    expectRecordingShown(*f.screen, false);

    command(DeeplinkManager::startVideoRecording);
    f.loop.advance(0.2);
    ASSERT_TRUE(f.alert()) << "a command is refused the same way";
    f.alert()->chooseAction(f.alert()->actions().front());
    f.loop.advance(5);
    EXPECT_EQ(f.alert(), nullptr) << "once";

    f.volumeKey();
    f.screen->takePhoto();
    f.pumpFrame();
    EXPECT_FALSE(f.screen->camera()->isShootingPhoto());
    EXPECT_EQ(f.usageEvents(), std::vector<std::string>{});
    EXPECT_TRUE(RecordingFixture::filesIn(RecordingFixture::photosFolder(), ".png").empty());
}

TEST(MainViewControllerRecordingTests, TheDurationShowsMinutesAndSecondsAndTheMinutesCountPastAnHour)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{0, "00:00"}, {7, "00:07"}, {59, "00:59"}, {60, "01:00"}, {3599, "59:59"}, {4500, "75:00"}, {6000, "100:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(MainViewController::durationText(c.seconds), c.text) << c.seconds;

    RecordingFixture f;
    f.tap(f.screen->controls().recordButton);
    f.record(7);
    EXPECT_EQ(f.screen->controls().durationLabel->text(), "00:07");
    RecordingFixture::save(*f.grab(), "recording-duration.png");
}
