// The camera screen driven as a person drives it: shown in a window on the synthetic cameras, the
// access and set-up answers as the platform gives them, keys and the wheel on the preview.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ScreenFixture.h"
#include "Bivista_Pro/app/LayoutPanel.h"
#include "Bivista_Pro/engine/CameraError.h"
#include "platform/services/URLOpener.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/Pointer.h"
#include "support/RecordingURLOpener.h"

using namespace bivista;
using avfoundation::DeviceProfile;
using testing_support::ScreenFixture;

namespace {

// A pixel rectangle in a grabbed picture, from its top-left corner (x, y) across width columns and
// down height rows.
struct Rect {
    int x, y, width, height;
};

// How many pixels of the rectangle differ between two pictures of the same size.
int differingPixels(const uikit::UIImage& a, const uikit::UIImage& b, Rect r)
{
    // Compares pixelAt results with == over the half-open ranges [x, x + width) and [y, y +
    // height), so Rect{265, 32, 100, 100} checks 10,000 pixels and returns a number from 0 to
    // 10,000.
    int count = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            count += !(a.pixelAt(x, y) == b.pixelAt(x, y));
    return count;
}

// Ignores alpha: a pixel counts as black only when r, g and b are all zero. The first coloured
// pixel returns false at once, and an empty rectangle returns true.
bool allBlack(const uikit::UIImage& image, Rect r)
{
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const auto p = image.pixelAt(x, y);
            if (p.r || p.g || p.b)
                return false;
        }
    return true;
}

// Keeps the alert's action order. A missing title becomes an empty string, and cancel-style
// actions get "/cancel" appended, so an OK action and a Cancel action read {"OK",
// "Cancel/cancel"}.
std::vector<std::string> titles(const uikit::UIAlertController& alert)
{
    std::vector<std::string> result;
    for (const auto& action : alert.actions())
        result.push_back(action->title().value_or("") + (action->style() == uikit::UIAlertAction::Style::cancel ? "/cancel" : ""));
    return result;
}

// The URL the settings action is expected to hand the opener: the preferences folder for the
// bundle identifier, as an absolute file URL string.
std::string settingsFolderURL()
{
    return foundation::URL::fileURL(foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier)).absoluteString();
}

// Picks the first action whose title matches exactly. ASSERT_TRUE and FAIL inside this void helper
// end only the helper, not the calling test.
void choose(ScreenFixture& f, const std::string& title)
{
    auto alert = f.alert();
    ASSERT_TRUE(alert);
    for (const auto& action : alert->actions())
        if (action->title() == title) {
            alert->chooseAction(action);
            f.loop.advance(1); // the alert's animated dismissal, then the action's handler
            f.settle();
            return;
        }
    FAIL() << "no action " << title;
}

} // namespace

// The 390-point-wide window matches the phone's width, so the preview takes the full width and a
// height of 390 × kScreenRatio.
TEST(MainViewControllerTests, TheLivePreviewFillsTheTopWithTheFrontWindowTopRight)
{
    ScreenFixture f;
    f.show();
    ASSERT_TRUE(f.screen->camera()->isRunning());
    auto preview = f.screen->metalCompositeView();
    EXPECT_EQ(preview->frame(), (coreimage::CGRect{0, 0, 390, 390 * MainViewController::kScreenRatio}));

    // The first frame pumps both cameras. The second step pumps only the back one, which is what
    // isolates the front window.
    f.pumpFrame();
    auto first = f.grab();
    // Only the back camera delivers: the composer keeps the front picture, so the window that
    // shows it stays exactly as it was while the rest moves on.
    f.manager().session()->pumpVideo(avfoundation::AVCaptureDevice::device("back-wide"));
    f.settle();
    auto second = f.grab();
    ASSERT_TRUE(first && second);
    ScreenFixture::save(*second, "live-preview.png");
    // The window rectangle spans x 265–365 and y 32–132. The main picture and the top-left area
    // are the regions expected to move.
    const Rect window{265, 32, 100, 100}, mainPicture{0, 200, 390, 400}, topLeft{0, 0, 200, 120};
    EXPECT_EQ(differingPixels(*first, *second, window), 0) << "the front picture's window lies top right";
    // The blocks move a few pixels a frame: their edges change.
    EXPECT_GT(differingPixels(*first, *second, mainPicture), 390 * 400 / 20) << "the preview changes between frames";
    // If a front window sat top left, that area would stay still like the top-right one. Requiring
    // 200 × 120 / 20 = 1,200 changed pixels rules that out.
    EXPECT_GT(differingPixels(*first, *second, topLeft), 200 * 120 / 20) << "no window top left";
    // An 18-row strip from y 700, below the preview, must stay fully black.
    EXPECT_TRUE(allBlack(*second, {0, 700, 390, 18})) << "the controls keep clear of the preview's bottom";
    // Two rendered images: one for the first full frame and one for the back-only frame.
    EXPECT_EQ(preview->renderedImageCount(), 2u);

    // In a window wider than the phone's the preview spans the centred column of the phone's
    // proportions, at its top.
    f.window->setFrame({0, 0, 800, 900});
    f.settle();
    const auto frame = preview->frame();
    EXPECT_NEAR(frame.width, 900 * MainViewController::kColumnWidth / MainViewController::kColumnHeight, 0.5);
    EXPECT_NEAR(frame.height, frame.width * MainViewController::kScreenRatio, 0.5);
    EXPECT_NEAR(frame.x + frame.width / 2, 400, 0.5);
    EXPECT_NEAR(frame.y, 0, 0.5);

    // In one lower than the phone's proportions allow the column keeps the width of the control
    // rows, and the preview, as tall as the window, is narrower and centred.
    f.window->setFrame({0, 0, 800, 520});
    f.settle();
    const auto low = preview->frame();
    EXPECT_NEAR(f.screen->columnFrame().width, MainViewController::kMinimumColumnWidth, 0.5);
    EXPECT_NEAR(low.height, 520, 0.5);
    EXPECT_NEAR(low.width, 520 / MainViewController::kScreenRatio, 0.5);
    EXPECT_NEAR(low.x + low.width / 2, 400, 0.5);
    EXPECT_NEAR(low.y, 0, 0.5);
}

// The render queue is held while the screen is released, so a render that finishes afterwards must
// neither present anything nor count as rendered.
TEST(MainViewControllerTests, APictureStillRenderingWhenTheScreenGoesIsNeverShown)
{
    ScreenFixture f;
    f.show();
    f.pumpFrame();
    const auto preview = f.screen->metalCompositeView();
    ASSERT_EQ(preview->renderedImageCount(), 1u);
    const auto presented = preview->presentedFrameCount();

    // The next picture is handed over, and its render held back while the screen goes.
    preview->renderQueue()->suspend();
    auto session = f.manager().session();
    session->pumpVideo(avfoundation::AVCaptureDevice::device("front-wide"));
    session->pumpVideo(avfoundation::AVCaptureDevice::device("back-wide"));
    f.settle();
    ASSERT_TRUE(preview->isRendering());
    f.screen->camera()->stopMotionUpdates();
    f.screen->camera()->stopRunning();
    f.settle();
    // Replacing the root controller and resetting the fixture's pointer should drop the last
    // strong reference. The expired weak_ptr proves the screen is destroyed before the render
    // resumes.
    f.window->setRootViewController(std::make_shared<uikit::UIViewController>());
    std::weak_ptr<MainViewController> screen = f.screen;
    f.screen.reset();
    ASSERT_TRUE(screen.expired());

    preview->renderQueue()->resume();
    // Only the render queue is drained, so the held render completes now that its screen is gone.
    f.loop.drain({preview->renderQueue()});
    testing_support::pumpEvents();
    EXPECT_FALSE(preview->isRendering());
    // The presented count is captured before the suspension, so any presentation after resuming
    // would show up here.
    EXPECT_EQ(preview->presentedFrameCount(), presented) << "the view, still alive, shows nothing of the screen gone";
    EXPECT_EQ(preview->renderedImageCount(), 1u);
}

TEST(MainViewControllerTests, DeniedAccessOffersTheSettingsFolderAndNeverSetsTheCamerasUp)
{
    testing_support::RecordingURLOpener opener;
    opener.install();
    // Cleared first, so the final check shows that this screen never disabled the idle timer.
    uikit::UIApplication::shared().setIdleTimerDisabled(false);
    // Set with overwrite before the fixture is built, so the screen reads a denied authorization
    // when shown.
    setenv("BIVISTA_CAMERAAUTHORIZATION", "denied", 1);
    ScreenFixture f;
    f.show();
    auto alert = f.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), std::nullopt);
    EXPECT_EQ(alert->message(), errorText(CameraError::configurationFailed)) << "the text of \"camera-config-failed\"";
    EXPECT_EQ(titles(*alert), (std::vector<std::string>{"OK", "Cancel/cancel"}));
    ScreenFixture::save(*f.grab(), "alert-access-denied.png");

    // Cancel must open nothing. The alert is then shown again directly, so the OK path can be
    // checked in the same fixture.
    choose(f, "Cancel");
    EXPECT_TRUE(opener.opened().empty());
    f.screen->showCameraPermissionDenied();
    f.settle();
    choose(f, "OK");
    EXPECT_EQ(opener.opened(), std::vector<std::string>{settingsFolderURL()});
    EXPECT_FALSE(f.screen->camera()->setupCompleted());
    EXPECT_FALSE(f.screen->camera()->isRunning());
    EXPECT_FALSE(uikit::UIApplication::shared().isIdleTimerDisabled()) << "nothing to keep lit for";
    opener.uninstall();
}

// Each case pairs a profile change with the expected error and the URLs opened by OK. Only the
// failing front input leads to the settings folder; the single-camera device opens nothing.
TEST(MainViewControllerTests, ASetUpThatFailsTellsWhyAndOnlyAFailureOffersTheSettings)
{
    struct Case {
        const char* name;
        ScreenFixture::ProfileChange change;
        CameraError error;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"alert-configuration-failed.png",
            [](DeviceProfile& p) {
                for (auto& camera : p.cameras)
                    if (camera.uniqueID == "front-wide")
                        camera.failInput = true;
            },
            CameraError::configurationFailed, {settingsFolderURL()}},
        {"alert-single-camera.png", [](DeviceProfile& p) { p.multiCamSupported = false; }, CameraError::multiCamNotSupported, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::RecordingURLOpener opener;
        opener.install();
        uikit::UIApplication::shared().setIdleTimerDisabled(false);
        // A fresh opener and fixture per case, so URLs and alerts from one case never reach the
        // next.
        ScreenFixture f(c.change);
        f.show();
        // The set-up was requested, so the idle timer is disabled even though it then fails.
        EXPECT_TRUE(uikit::UIApplication::shared().isIdleTimerDisabled()) << "asked for the set-up: the screen stays lit";
        auto alert = f.alert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), errorText(c.error));
        EXPECT_EQ(titles(*alert), (std::vector<std::string>{"OK/cancel"}));
        ScreenFixture::save(*f.grab(), c.name);
        // Esc and a click beside the card only close it: the file manager opens for "OK" alone.
        pointer::key(*f.window, Qt::Key_Escape);
        f.loop.advance(1);
        f.settle();
        EXPECT_FALSE(f.alert()) << "Esc closes it";
        f.screen->showConfigurationError(c.error);
        f.settle();
        ASSERT_TRUE(f.alert());
        // The point (10, 10) is expected to lie beside the alert card, which closes it without
        // choosing an action.
        pointer::click(*f.window, {10, 10});
        f.loop.advance(1);
        f.settle();
        EXPECT_FALSE(f.alert()) << "a click outside closes it";
        EXPECT_EQ(opener.opened(), std::vector<std::string>{});
        f.screen->showConfigurationError(c.error);
        f.settle();
        ASSERT_TRUE(f.alert());
        // These alerts have one button, "OK/cancel", so the front action button is the one to
        // click at its centre in window coordinates.
        const auto& okay = *f.alert()->actionButtons().front();
        const auto at = okay.convertRect(okay.bounds(), nullptr);
        pointer::click(*f.window, {at.midX(), at.midY()});
        f.loop.advance(1);
        f.settle();
        EXPECT_FALSE(f.alert());
        EXPECT_EQ(opener.opened(), c.opened);
        EXPECT_FALSE(f.screen->camera()->isRunning());
        // Appearing again does not start a session that was never set up.
        f.screen->viewWillAppear(false);
        f.settle();
        EXPECT_FALSE(f.screen->camera()->isRunning());
        opener.uninstall();
    }
}

TEST(MainViewControllerTests, DisappearingStopsTheSessionAndTheMotionUpdatesAndAppearingStartsBoth)
{
    ScreenFixture f;
    f.show();
    ASSERT_TRUE(f.screen->camera()->isRunning());
    ASSERT_TRUE(f.orientation.motionManager().isDeviceMotionActive());

    // A full-screen modal makes the screen disappear, which stops the session and motion updates.
    // Dismissing it makes the screen appear again.
    auto cover = std::make_shared<uikit::UIViewController>();
    cover->setModalPresentationStyle(uikit::UIModalPresentationStyle::fullScreen);
    f.screen->present(cover, uikit::Animated::no);
    f.settle();
    EXPECT_FALSE(f.screen->camera()->isRunning());
    EXPECT_FALSE(f.orientation.motionManager().isDeviceMotionActive());

    f.screen->dismiss(uikit::Animated::no);
    f.settle();
    EXPECT_TRUE(f.screen->camera()->isRunning());
    EXPECT_TRUE(f.orientation.motionManager().isDeviceMotionActive());
}

TEST(MainViewControllerTests, TheSavedLensIsShownAndKeptOnlyAsTheEngineOpenedIt)
{
    struct Case {
        const char* name;
        ScreenFixture::ProfileChange change;
        ZoomLens saved;
        ZoomLens opened;
    };
    // Builds a ProfileChange that finds the back-telephoto camera and hands the change the camera
    // list with its iterator, so a case can erase it or make its input fail.
    auto telephoto = [](const std::function<void(std::vector<avfoundation::DeviceProfileCamera>&,
                             std::vector<avfoundation::DeviceProfileCamera>::iterator)>& change) {
        return [change](DeviceProfile& p) {
            auto it = std::find_if(p.cameras.begin(), p.cameras.end(), [](const auto& c) { return c.uniqueID == "back-telephoto"; });
            change(p.cameras, it);
        };
    };
    const Case cases[] = {
        {"a lens the device has", {}, ZoomLens::telephoto, ZoomLens::telephoto},
        {"the ultra-wide lens", {}, ZoomLens::ultrawide, ZoomLens::ultrawide},
        {"a lens the device lacks", telephoto([](auto& cameras, auto it) { cameras.erase(it); }), ZoomLens::telephoto, ZoomLens::wide},
        {"a lens that fails to open", telephoto([](auto&, auto it) { it->failInput = true; }), ZoomLens::telephoto, ZoomLens::wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second fixture argument stores the saved lens before show, so the screen starts from
        // it. The expected results compare what was opened, not what was saved.
        ScreenFixture f(c.change, [&](ScreenFixture& s) { s.app.setLastUsedZoomLens(c.saved); });
        f.show();
        EXPECT_EQ(f.screen->shownLens(), c.opened);
        EXPECT_EQ(f.screen->camera()->activeBackCameraLens(), c.opened);
        EXPECT_EQ(f.app.lastUsedZoomLens(), c.opened);
        // The torch control's visibility follows hasTorch for whichever lens actually opened.
        EXPECT_EQ(f.screen->torchControlShown(), std::optional<bool>(f.screen->camera()->hasTorch()));
    }
}

TEST(MainViewControllerTests, TheSavedCaptureModeIsRestoredAndARefusedLocationIsOnlyALine)
{
    {
        // The inner block destroys the photo fixture before the video one is built.
        ScreenFixture f({}, [](ScreenFixture& s) { s.app.setLastUsedCaptureMode(CaptureMode::photo); });
        f.show();
        EXPECT_EQ(f.screen->captureMode(), CaptureMode::photo);
        const auto& c = f.screen->controls();
        EXPECT_EQ(c.captureModeButton->title(uikit::UIControlState::normal), title(CaptureMode::photo));
        EXPECT_TRUE(c.recordButton->isHidden());
        EXPECT_FALSE(c.takePhotoButton->isHidden());
        const auto lines = f.log->consoleLines();
        // A refused location produces exactly one console line and no alert.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Location not given."), 1);
    }
    ScreenFixture video({}, [](ScreenFixture& s) { s.app.setLastUsedCaptureMode(CaptureMode::video); });
    video.show();
    const auto& v = video.screen->controls();
    EXPECT_EQ(v.captureModeButton->title(uikit::UIControlState::normal), title(CaptureMode::video));
    EXPECT_FALSE(v.recordButton->isHidden());
    EXPECT_TRUE(v.takePhotoButton->isHidden());
}

TEST(MainViewControllerTests, KeysAndTheWheelOnThePreviewAreItsGestures)
{
    ScreenFixture f;
    f.show();
    // Start from a known layout, top-right window and camera order, so each step's expected state
    // follows from the previous one.
    f.layout->setLayout(LayoutMode::pipSquare);
    f.layout->setPipPosition(PipPosition::topRight);
    f.layout->setLayoutSwitch(LayoutSwitch::ab);
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        LayoutMode layout;
        PipPosition position;
    };
    // Plain arrow keys step the layout, and Shift with an arrow moves the window on its grid. A
    // repeated Up and a repeated Shift+Right change nothing.
    const Step steps[] = {
        {Qt::Key_Right, Qt::NoModifier, LayoutMode::sbs1_1, PipPosition::topRight},
        {Qt::Key_Up, Qt::NoModifier, LayoutMode::sbs1_2, PipPosition::topRight},
        {Qt::Key_Up, Qt::NoModifier, LayoutMode::sbs1_2, PipPosition::topRight}, // no step further
        {Qt::Key_Down, Qt::ShiftModifier, LayoutMode::sbs1_2, PipPosition::midRight},
        {Qt::Key_Left, Qt::ShiftModifier, LayoutMode::sbs1_2, PipPosition::mid},
        {Qt::Key_Right, Qt::ShiftModifier, LayoutMode::sbs1_2, PipPosition::midRight},
        {Qt::Key_Right, Qt::ShiftModifier, LayoutMode::sbs1_2, PipPosition::midRight}, // the grid's edge
        {Qt::Key_Left, Qt::NoModifier, LayoutMode::pipCircle, PipPosition::midRight},
    };
    // Called once to discard events logged while showing and setting up, so the next call returns
    // only this loop's events.
    f.trackedEvents();
    for (const auto& step : steps) {
        pointer::key(*f.window, step.key, step.modifiers);
        EXPECT_EQ(f.layout->layout(), step.layout);
        EXPECT_EQ(f.layout->pipPosition(), step.position);
    }
    // One event per change, none for a swipe that changes nothing.
    EXPECT_EQ(f.trackedEvents(), (std::vector<std::string>{"changeLayout gesture=right layout=sbs1_1",
                                     "changeLayout gesture=up layout=sbs1_2", "changePipPosition gesture=down pipPosition=midRight",
                                     "changePipPosition gesture=left pipPosition=mid", "changePipPosition gesture=right pipPosition=midRight",
                                     "changeLayout gesture=left layout=pipCircle"}));

    // A double click swaps the cameras; a single one does not.
    pointer::click(*f.window, {195, 300});
    f.loop.advance(1);
    EXPECT_EQ(f.layout->layoutSwitch(), LayoutSwitch::ab);
    pointer::click(*f.window, {195, 300});
    pointer::click(*f.window, {195, 300});
    EXPECT_EQ(f.layout->layoutSwitch(), LayoutSwitch::ba);
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"switchLayoutAB gesture=tap2 layoutSwitch=ba"});

    // Ctrl with the wheel zooms the back camera, and the next pinch goes on from where it ended.
    auto device = f.manager().backCameraDeviceInput()->device();
    ASSERT_DOUBLE_EQ(device->videoZoomFactor(), 1);
    // A delta of 360 is three wheel notches held with Ctrl. The run zooms past 1.5 and, once
    // paused, becomes the base for the next run.
    pointer::wheel(*f.window, {195, 300}, 360, Qt::ControlModifier);
    f.settle();
    const double zoomed = device->videoZoomFactor();
    EXPECT_GT(zoomed, 1.5);
    f.loop.advance(1); // the pause ends the pinch
    f.settle();
    pointer::wheel(*f.window, {195, 300}, 120, Qt::ControlModifier);
    f.settle();
    EXPECT_GT(device->videoZoomFactor(), zoomed);
}

TEST(MainViewControllerTests, ALayoutPickedInThePanelIsTheNextComposedFrames)
{
    ScreenFixture f;
    f.show();
    // The panel where the screen shows it, at the bottom of the window.
    auto panel = f.screen->layoutPanel();
    // Spans y 604 to 844 under the 390-wide preview, so clicks on its buttons do not land on the
    // preview.
    panel->setFrame({0, 604, 390, 240});
    f.window->addSubview(panel);
    f.pumpFrame();
    const Rect window{265, 32, 100, 100};

    auto button = panel->buttons().at(LayoutMode::sbs1_1);
    // (30, 30) lies inside the sbs1_1 button, converted to window coordinates for the click.
    pointer::click(*f.window, button->convertPoint({30, 30}, nullptr));
    EXPECT_EQ(f.layout->layout(), LayoutMode::sbs1_1);
    // The next pictures of the cameras are composed side by side: the top right, where the front
    // camera's window was, now shows the back camera's picture and moves with it alone.
    f.pumpFrame();
    auto first = f.grab();
    f.manager().session()->pumpVideo(avfoundation::AVCaptureDevice::device("back-wide"));
    f.settle();
    auto second = f.grab();
    ASSERT_TRUE(first && second);
    // In side-by-side the top-right area now moves with the back camera. At least 100 × 100 / 20 =
    // 500 changed pixels shows the front window no longer sits there.
    EXPECT_GT(differingPixels(*first, *second, window), 100 * 100 / 20) << "no front window top right any more";
}
