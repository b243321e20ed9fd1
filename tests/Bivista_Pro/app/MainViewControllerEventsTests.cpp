// The camera screen in the whole program, as the program runs it (its delegate, the shared
// tracker, the backend services), hearing what happens around it: the window minimised, the
// screen locked and unlocked, a failed save, and reward points that earn a review request.

#include <gtest/gtest.h>

#include <QWidget>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Bivista_Pro/app/DeeplinkManager.h"
#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/engine/CameraManager.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Kykit2/services/AppStore.h"
#include "Kykit2/services/Tracker.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "ProgramScreenFixture.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/services/BackendServices.h"
#include "platform/services/ReviewRequester.h"
#include "platform/uikit/interface/MPVolumeView.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UIAlertController.h"
#include "support/MovieReader.h"
#include "support/TempHome.h"
#include "platform/uikit/UIApplication.h"
#include "support/LogCapture.h"
#include "support/RecordingReviewRequester.h"

using bivista::MainViewController;
using kykit::TrackerName;
using testing_support::ProgramScreen;
using testing_support::filesIn;
using testing_support::namesIn;
namespace fs = std::filesystem;


// Minimised, the window keeps the cameras: the recording goes on, composed as before. Leaving the
// session (the screen locked) is the background: the recording stops and is saved, unended.
TEST(MainViewControllerEventsTests, MinimisedTheRecordingGoesOnAndTheLockSavesItUnendedWithTheKeysBackASecondAfterUnlocking)
{
    ProgramScreen f;
    ASSERT_TRUE(f.screen->camera()->isRunning());
    auto services = services::BackendServices::defaultApp();
    ASSERT_TRUE(services);
    // The analytics file's size before the recording marks where this test's events begin, so
    // namesIn below reads only what was written after it.
    const auto analytics = services->analytics().file();
    const auto before = testing_support::readFile(analytics).size();

    f.tap(f.screen->controls().recordButton);
    // Each call covers three seconds of the manual clock, one pumped picture and then a one-second
    // advance per second, so it adds three pictures to the movie.
    auto record = [&] {
        for (int second = 0; second < 3; ++second) {
            f.pumpFrame();
            f.loop.advance(1);
        }
    };
    record();
    ASSERT_TRUE(f.screen->camera()->isRecording());
    // Minimised is not the background: the application state must stay out of background, and the
    // camera keeps recording and rendering.
    f.widget()->showMinimized();
    f.settle();
    EXPECT_NE(uikit::UIApplication::shared().applicationState(), uikit::UIApplicationState::background);
    record();
    EXPECT_TRUE(f.screen->camera()->isRecording()) << "minimised, it records on";
    EXPECT_TRUE(f.screen->camera()->renderingEnabled());
    f.widget()->showNormal();
    f.settle();

    // The session going away stands for the screen lock; unlike minimising, this stops the
    // recording, saves the movie and turns rendering off.
    f.host->setSessionAway(true);
    f.settle();
    EXPECT_FALSE(f.screen->camera()->isRecording());
    EXPECT_FALSE(f.screen->isRecordingShown());
    EXPECT_FALSE(f.screen->camera()->renderingEnabled());
    const fs::path movies = foundation::Paths::videosDir() / "Bivista";
    const auto saved = filesIn(movies, ".mov");
    ASSERT_EQ(saved.size(), 1u) << "the movie is saved";
    auto reader = testing_support::MovieReader::open(saved.front());
    ASSERT_TRUE(reader);
    const auto* video = reader->track(testing_support::TrackKind::video);
    ASSERT_TRUE(video);
    // The first record() gave three pictures, so more than three shows the pictures pumped while
    // minimised reached the saved movie.
    EXPECT_GT(video->packetTimes.size(), 3u) << "the pictures of the minimised time are in it";
    auto sent = namesIn(analytics, before, "name");
    // The start was tracked as recordVideo, but the lock's stop sends no recordVideo_End, since
    // only a button stop ends a recording.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "recordVideo"), sent.end());
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "recordVideo_End"), sent.end()) << "not ended";

    // A press that reaches nobody while away (as the platform would post it).
    auto press = [] {
        // Posted with the explicit-change reason, which the screen takes as a volume-key press.
        foundation::NotificationCenter::defaultCenter().post(std::string(uikit::AVSystemControllerSystemVolumeDidChangeNotification), {},
            {{std::string(uikit::AVSystemControllerAudioVolumeChangeReasonNotificationParameter),
                std::string(uikit::AVSystemControllerExplicitVolumeChange)}});
    };
    press();
    f.settle();
    // While away the press reaches nobody, so no recording is shown.
    EXPECT_FALSE(f.screen->isRecordingShown());
    f.loop.advance(2); // the record button's lock is over

    f.host->setSessionAway(false);
    f.settle();
    EXPECT_TRUE(f.screen->camera()->renderingEnabled());
    EXPECT_FALSE(f.screen->camera()->isRecording()) << "coming back does not restart";
    // Back in the foreground, volume keys are ignored for kVolumeKeysDelayAfterForeground: at 0.05
    // s short of it the key does nothing, and 0.05 s later it starts a recording.
    f.loop.advance(MainViewController::kVolumeKeysDelayAfterForeground - 0.05);
    f.volumeKey();
    EXPECT_FALSE(f.screen->isRecordingShown()) << "not yet";
    f.loop.advance(0.05);
    f.volumeKey();
    EXPECT_TRUE(f.screen->isRecordingShown()) << "the volume key starts again";
    // The recording the key started is stopped through the command before the test ends.
    f.command(bivista::DeeplinkManager::stopVideoRecording);
}

TEST(MainViewControllerEventsTests, ASaveThatFailsIsShownRecordedAndReportedEachTime)
{
    // The library's folder cannot be made: a file holds its name.
    const fs::path photos = foundation::Paths::picturesDir() / "Bivista";
    fs::create_directories(photos.parent_path());
    testing_support::writeFile(photos, "not a folder");
    // The fixture is made after the blocking file exists, so every save it attempts finds no
    // folder to write into.
    ProgramScreen f;
    auto services = services::BackendServices::defaultApp();
    ASSERT_TRUE(services);
    const auto crashes = services->crashReporter().file();
    // The crash reporter's file size and the tracker's error count are baselines; the loop
    // compares against them, not against absolute totals.
    const auto before = testing_support::readFile(crashes).size();
    const auto errors = kykit::Tracker::shared()->count(TrackerName::error());
    f.pumpFrame();

    // Two rounds show a second failure is handled like the first: alerts pile up, one per failure,
    // and each adds one tracked error and one non-fatal report.
    for (std::size_t failures = 1; failures <= 2; ++failures) {
        SCOPED_TRACE(failures);
        f.command(bivista::DeeplinkManager::takePhoto);
        f.pumpFrame();
        f.settle();
        auto alerts = f.alerts();
        ASSERT_EQ(alerts.size(), failures) << "each failure has its alert";
        const auto message = alerts.back()->message().value_or("");
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(kykit::Tracker::shared()->count(TrackerName::error()), errors + static_cast<std::int64_t>(failures));
        auto reported = namesIn(crashes, before, "description");
        ASSERT_EQ(reported.size(), failures) << "one non-fatal report each";
        // The report's description is the same text the alert shows.
        EXPECT_EQ(reported.back(), message);
    }
    f.loop.advance(1); // the alerts' entrance
    f.settle();
    testing_support::saveScreenshot(*f.window->snapshot(), "alert-save-failed.png");
    // The failed saves leave no picture beside the blocking file either.
    EXPECT_TRUE(filesIn(photos.parent_path(), ".png").empty());
}

TEST(MainViewControllerEventsTests, SixPointsOfAFaithfulUserAskForOneReviewASecondLater)
{
    auto store = kykit::Tracker::shared()->userDefaults();
    // Used for three days and launched twice before; this launch is the third.
    kykit::set(*store, TrackerName::firstUsedOn(), foundation::PropertyList(foundation::Date::now().addingTimeInterval(-3 * 86400 - 60)));
    kykit::set(*store, TrackerName::launch(), foundation::PropertyList(2));
    kykit::set(*store, TrackerName::rewardPoints(), foundation::PropertyList(5));
    // A store that has a rating on record would change whether a review is asked for at all.
    ASSERT_TRUE(kykit::AppStore::shared().hasNeverRated());
    auto reviews = std::make_shared<testing_support::RecordingReviewRequester>();
    // The recording requester counts review requests instead of showing one; it is removed again
    // at the end.
    services::ReviewRequester::install(reviews);
    auto log = testing_support::LogCapture::install();
    ProgramScreen f;
    f.pumpFrame();

    f.command(bivista::DeeplinkManager::takePhoto); // a photo earns a point
    f.pumpFrame();
    f.settle();
    auto lines = log->consoleLines();
    // Five stored points plus one for the photo gives six.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "pointsDidChange: 6"), lines.end());
    // At 0.9 s no request yet; the extra 0.1 s reaches the one-second delay and exactly one
    // request is made.
    f.loop.advance(0.9);
    EXPECT_TRUE(reviews->requests().empty()) << "a second later";
    f.loop.advance(0.1);
    EXPECT_EQ(reviews->requests().size(), 1u);

    f.command(bivista::DeeplinkManager::takePhoto);
    f.pumpFrame();
    f.settle();
    f.loop.advance(2);
    lines = log->consoleLines();
    // The next photo brings the points to seven, yet the request count stays at one.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "pointsDidChange: 7"), lines.end());
    EXPECT_EQ(reviews->requests().size(), 1u) << "never a second";
    // Restores the default requester and log so later tests see neither.
    services::ReviewRequester::install(nullptr);
    log->uninstall();
}
