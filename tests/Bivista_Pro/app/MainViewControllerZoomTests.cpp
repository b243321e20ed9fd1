// The camera screen's lens, zoom, torch and microphone controls and its level meter, used as a
// person uses them: clicks, a held press, a double click, fingers and the wheel on the preview,
// the zoom panel's segments, slider and close button, and the microphone alert.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScreenFixture.h"
#include "Bivista_Pro/app/MeteringModel.h"
#include "Bivista_Pro/app/ZoomPanel.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Bivista_Pro/engine/MicrophoneController.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/combine/MainQueueObserver.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIImpactFeedbackGenerator.h"
#include "platform/uikit/interface/PanelPresenter.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UIAlertController.h"

using namespace bivista;
using avfoundation::DeviceProfile;
using testing_support::ScreenFixture;

namespace {

constexpr uikit::CGPoint kOnPreview{195, 300};

avfoundation::DeviceProfileCamera& camera(DeviceProfile& profile, const std::string& id)
{
    for (auto& c : profile.cameras)
        if (c.uniqueID == id)
            return c;
    throw std::runtime_error("no camera " + id);
}

// What the screen finds stored when it starts: the lens (by default wide; the test preferences
// outlive a fixture within one process).
std::function<void(ScreenFixture&)> storedLens(std::optional<foundation::PropertyList> value)
{
    return [value](ScreenFixture& s) {
        const auto key = PreferenceName::lastUsedZoomLens.persistentKey();
        if (value)
            s.defaults->set(key, *value);
        else
            s.defaults->removeObject(key);
    };
}

struct ZoomScreen : ScreenFixture {
    explicit ZoomScreen(const ProfileChange& change = {}, const char* lens = "wide")
        : ScreenFixture(change, storedLens(foundation::PropertyList(std::string(lens))))
    {
    }
    ZoomScreen(const ProfileChange& change, std::optional<foundation::PropertyList> stored)
        : ScreenFixture(change, storedLens(std::move(stored)))
    {
    }
};

uikit::CGPoint centre(const uikit::UIView& view)
{
    const auto b = view.bounds();
    return view.convertPoint({b.x + b.width / 2, b.y + b.height / 2}, nullptr);
}

// Which of the named pictures the button shows ("?" for none of them).
std::string shownImage(const uikit::UIButton& button, std::initializer_list<const char*> names)
{
    const auto shown = button.image(uikit::UIControlState::normal);
    if (!shown)
        return "none";
    for (const char* name : names) {
        auto candidate = uikit::UIImage::named(name, *foundation::Bundle::main());
        if (candidate && candidate->pixels() == shown->pixels() && candidate->pixelWidth() == shown->pixelWidth())
            return name;
    }
    return "?";
}

std::string zoomImage(ScreenFixture& f)
{
    return shownImage(*f.screen->controls().zoomButton, {"zoom-0.5x", "zoom-1x", "zoom-2x"});
}

std::string torchImage(ScreenFixture& f)
{
    return shownImage(*f.screen->controls().flashButton, {"torch-on", "torch-off"});
}

std::string storedText(ScreenFixture& f, const kykit::UserDefaultsName& name)
{
    return kykit::string(*f.defaults, name).value_or("(none)");
}

double zoomFactor(ScreenFixture& f)
{
    return f.manager().backCameraDeviceInput()->device()->videoZoomFactor();
}

// Two fingers on the preview, `from` points apart, spreading (or closing) to `to` in steps; each
// step is handed to the engine before the next, as the camera keeps up with the fingers.
struct Fingers {
    std::unique_ptr<QPointingDevice> device{QTest::createTouchDevice()};

    void pinch(ScreenFixture& f, std::vector<int> spreads, bool lift = true)
    {
        QWidget* widget = f.window->widget();
        const int cx = static_cast<int>(kOnPreview.x), cy = static_cast<int>(kOnPreview.y);
        const int first = spreads.front();
        QTest::touchEvent(widget, device.get()).press(0, QPoint(cx - first / 2, cy)).press(1, QPoint(cx + first - first / 2, cy));
        int last = first;
        for (std::size_t i = 1; i < spreads.size(); ++i) {
            last = spreads[i];
            QTest::touchEvent(widget, device.get()).move(0, QPoint(cx - last / 2, cy)).move(1, QPoint(cx + last - last / 2, cy));
            f.settle();
            observed.push_back(zoomFactor(f));
        }
        if (lift)
            QTest::touchEvent(widget, device.get()).release(0, QPoint(cx - last / 2, cy)).release(1, QPoint(cx + last - last / 2, cy));
        f.settle();
    }
    std::vector<double> observed;
};

void clickZoomButton(ScreenFixture& f)
{
    pointer::click(*f.window, centre(*f.screen->controls().zoomButton));
    f.loop.advance(1); // past the double-click interval: the next click starts afresh
    f.settle();
}

} // namespace

TEST(MainViewControllerZoomTests, TheZoomButtonStepsThroughTheLensesAndShowsWhatTheEngineOpened)
{
    struct Case {
        const char* name;
        ScreenFixture::ProfileChange change;
        std::vector<const char*> shown; // after each click, then after a double click
        std::vector<const char*> stored;
    };
    const Case cases[] = {
        // From wide: telephoto, then around to ultra-wide; a double click steps back from there.
        {"three lenses", {}, {"zoom-2x", "zoom-0.5x", "zoom-2x"}, {"telephoto", "ultrawide", "telephoto"}},
        // A lens that fails to open leaves the picture and the choice where they were.
        {"a telephoto that fails", [](DeviceProfile& p) { camera(p, "back-telephoto").failInput = true; },
            {"zoom-1x", "zoom-1x", "zoom-0.5x"}, {"wide", "wide", "ultrawide"}},
        // One lens: every step opens it again.
        {"wide only",
            [](DeviceProfile& p) {
                std::erase_if(p.cameras, [](const auto& c) { return c.uniqueID == "back-ultrawide" || c.uniqueID == "back-telephoto"; });
            },
            {"zoom-1x", "zoom-1x", "zoom-1x"}, {"wide", "wide", "wide"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZoomScreen f(c.change);
        f.show();
        ASSERT_EQ(zoomImage(f), "zoom-1x");
        f.trackedEvents();
        const auto taps = uikit::UIImpactFeedbackGenerator::impactCount(uikit::UIImpactFeedbackGenerator::FeedbackStyle::light);
        for (std::size_t step = 0; step < 2; ++step) {
            clickZoomButton(f);
            EXPECT_EQ(zoomImage(f), c.shown[step]) << "click " << step;
            EXPECT_EQ(storedText(f, PreferenceName::lastUsedZoomLens), c.stored[step]);
            EXPECT_EQ(rawValue(*f.screen->shownLens()), c.stored[step]);
        }
        // A double click: its first click steps in, the second steps out from where the first began.
        const auto button = centre(*f.screen->controls().zoomButton);
        pointer::click(*f.window, button);
        f.settle(); // the engine has opened the first click's lens before the second click
        pointer::click(*f.window, button);
        f.settle();
        EXPECT_EQ(zoomImage(f), c.shown[2]);
        EXPECT_EQ(storedText(f, PreferenceName::lastUsedZoomLens), c.stored[2]);
        EXPECT_EQ(f.trackedEvents(), (std::vector<std::string>{"quickZoom zoom=in", "quickZoom zoom=in", "quickZoom zoom=in",
                                         "quickZoom zoom=out"}));
        EXPECT_EQ(uikit::UIImpactFeedbackGenerator::impactCount(uikit::UIImpactFeedbackGenerator::FeedbackStyle::light), taps + 4);
    }
}

TEST(MainViewControllerZoomTests, AStoredLensThatCannotBeUsedShowsWideAndIsWrittenBack)
{
    struct Case {
        const char* name;
        ScreenFixture::ProfileChange change;
        const char* stored;
    };
    const Case cases[] = {
        {"no lens of that name", {}, "fisheye"},
        {"a lens the device lacks",
            [](DeviceProfile& p) { std::erase_if(p.cameras, [](const auto& c) { return c.uniqueID == "back-ultrawide"; }); },
            "ultrawide"},
        {"not a text", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZoomScreen f(c.change, c.stored ? foundation::PropertyList(std::string(c.stored)) : foundation::PropertyList(std::int64_t{7}));
        f.show();
        EXPECT_EQ(zoomImage(f), "zoom-1x");
        EXPECT_EQ(f.screen->camera()->activeBackCameraLens(), ZoomLens::wide);
        EXPECT_EQ(storedText(f, PreferenceName::lastUsedZoomLens), "wide");
    }
}

TEST(MainViewControllerZoomTests, APinchScalesTheFactorTheLastPinchOrTheSliderLeftAndALensStartsAtOne)
{
    ZoomScreen f;
    f.show();
    Fingers fingers;
    // Fingers spreading from 40 to 120 points: three times closer.
    fingers.pinch(f, {40, 60, 90, 120});
    EXPECT_DOUBLE_EQ(zoomFactor(f), 3);

    // Past the wide camera's maximum (16): the zoom holds the last factor in range while the
    // fingers go on, and the next pinch starts at the maximum.
    fingers.observed.clear();
    fingers.pinch(f, {40, 80, 200, 240});
    EXPECT_EQ(fingers.observed, (std::vector<double>{6, 15, 15}));
    fingers.pinch(f, {40, 20});
    EXPECT_DOUBLE_EQ(zoomFactor(f), 8) << "half of the maximum";

    // A cancelled pinch zooms while it lasts but leaves the base where it was.
    fingers.pinch(f, {40, 80}, /*lift=*/false);
    EXPECT_DOUBLE_EQ(zoomFactor(f), 16);
    const QList<QEventPoint> lifted{QEventPoint(0, QEventPoint::Released, QPointF(155, 300), QPointF(155, 300)),
        QEventPoint(1, QEventPoint::Released, QPointF(235, 300), QPointF(235, 300))};
    QTouchEvent cancel(QEvent::TouchCancel, fingers.device.get(), Qt::NoModifier, lifted);
    QApplication::sendEvent(f.window->widget(), &cancel);
    f.settle();
    fingers.pinch(f, {40, 60});
    EXPECT_DOUBLE_EQ(zoomFactor(f), 12) << "one and a half times the base of 8";

    // A new lens starts at 1, and so does the next pinch.
    clickZoomButton(f);
    ASSERT_EQ(f.screen->camera()->activeBackCameraLens(), ZoomLens::telephoto);
    EXPECT_DOUBLE_EQ(zoomFactor(f), 1);
    fingers.pinch(f, {40, 80});
    EXPECT_DOUBLE_EQ(zoomFactor(f), 2);

    // The slider sets the factor, and a pinch goes on from it.
    f.screen->didChangeZoomFactor(3);
    f.settle();
    EXPECT_DOUBLE_EQ(zoomFactor(f), 3);
    fingers.pinch(f, {40, 80});
    EXPECT_DOUBLE_EQ(zoomFactor(f), 6);

    // Ctrl and the wheel: a run of notches is one pinch, ended by a pause of 0.3 s; the next run
    // goes on from where it ended.
    pointer::wheel(*f.window, kOnPreview, -120, Qt::ControlModifier);
    f.loop.advance(0.2);
    pointer::wheel(*f.window, kOnPreview, -120, Qt::ControlModifier);
    f.settle();
    const double afterRun = 6 * std::pow(1.0015, -240);
    EXPECT_NEAR(zoomFactor(f), afterRun, 1e-9);
    f.loop.advance(0.35);
    f.settle();
    pointer::wheel(*f.window, kOnPreview, 120, Qt::ControlModifier);
    f.settle();
    const double afterSecondRun = afterRun * std::pow(1.0015, 120);
    EXPECT_NEAR(zoomFactor(f), afterSecondRun, 1e-9);
    f.loop.advance(0.35);
    f.settle();

    // A touchpad's pinch: a begin, the steps of magnification, an end.
    auto touchpad = [&](Qt::NativeGestureType type, double value) {
        const QPointF at(kOnPreview.x, kOnPreview.y);
        QNativeGestureEvent event(type, fingers.device.get(), 2, at, at, f.window->widget()->mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(f.window->widget(), &event);
        f.settle();
    };
    touchpad(Qt::BeginNativeGesture, 0);
    touchpad(Qt::ZoomNativeGesture, 0.5);
    EXPECT_NEAR(zoomFactor(f), afterSecondRun * 1.5, 1e-9);
    touchpad(Qt::EndNativeGesture, 0);
    touchpad(Qt::BeginNativeGesture, 0);
    touchpad(Qt::ZoomNativeGesture, -0.5);
    touchpad(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(zoomFactor(f), afterSecondRun * 1.5 * 0.5, 1e-9) << "from where the last one ended";
}

TEST(MainViewControllerZoomTests, ThePanelOpensOnTheLensInUseAndItsSegmentsSliderAndCloseDriveTheCamera)
{
    ZoomScreen f({}, "telephoto");
    f.show();
    auto session = f.manager().session();
    session->pumpVideo(avfoundation::AVCaptureDevice::device("front-wide"));
    session->pumpVideo(avfoundation::AVCaptureDevice::device("back-telephoto"));
    f.settle();
    auto& presenter = uikit::PanelPresenter::shared();
    f.trackedEvents();

    // A held press opens the panel, with the lens in use selected, and steps no lens.
    const auto button = centre(*f.screen->controls().zoomButton);
    pointer::press(*f.window, button);
    f.loop.advance(0.6);
    pointer::release(*f.window, button);
    f.settle();
    const auto panel = f.screen->zoomPanel();
    EXPECT_EQ(presenter.current(), panel);
    EXPECT_EQ(panel->segmentedControl()->selectedSegmentIndex(), 2);
    EXPECT_EQ(f.screen->camera()->activeBackCameraLens(), ZoomLens::telephoto);
    auto shot = f.grab();
    ASSERT_TRUE(shot);
    ScreenFixture::save(*shot, "zoom-panel-telephoto-selected.png");
    EXPECT_TRUE(f.trackedEvents().empty()) << "opening sends nothing";

    // A segment switches the lens, sends "zoom" and leaves the panel open.
    const auto& segments = *panel->segmentedControl();
    const auto rect = segments.segmentRect(0);
    pointer::click(*f.window, segments.convertPoint({rect.x + rect.width / 2, rect.y + rect.height / 2}, nullptr));
    f.settle();
    EXPECT_EQ(f.screen->camera()->activeBackCameraLens(), ZoomLens::ultrawide);
    EXPECT_EQ(zoomImage(f), "zoom-0.5x");
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"zoom lens=ultrawide"});
    EXPECT_EQ(presenter.current(), panel);

    // The slider zooms the camera while it is dragged.
    const auto& slider = *panel->slider();
    const double y = slider.bounds().height / 2;
    pointer::press(*f.window, slider.convertPoint({slider.thumbRect(1).x + slider.thumbRect(1).width / 2, y}, nullptr));
    std::vector<double> seen;
    for (double x : {slider.bounds().width / 3, slider.bounds().width * 2 / 3, slider.bounds().width}) {
        pointer::move(*f.window, slider.convertPoint({x, y}, nullptr));
        f.settle();
        seen.push_back(zoomFactor(f));
        EXPECT_DOUBLE_EQ(seen.back(), slider.value());
    }
    pointer::release(*f.window, slider.convertPoint({slider.bounds().width, y}, nullptr));
    EXPECT_LT(seen.front(), seen[1]);
    EXPECT_DOUBLE_EQ(seen.back(), 4);

    // Close hides every panel.
    pointer::click(*f.window, centre(*panel->dismissButton()));
    f.grab();
    EXPECT_EQ(presenter.current(), nullptr);
    EXPECT_FALSE(panel->isDescendant(*f.screen->view()));
}

TEST(MainViewControllerZoomTests, TheTorchLightsThePictureAndShowsOnlyWhatTheDeviceTook)
{
    {
        ZoomScreen f;
        f.show();
        EXPECT_FALSE(f.screen->controls().flashButton->isHidden());
        f.pumpFrame();
        auto dark = f.grab();
        f.trackedEvents();
        const auto taps = uikit::UIImpactFeedbackGenerator::impactCount(uikit::UIImpactFeedbackGenerator::FeedbackStyle::light);
        pointer::click(*f.window, centre(*f.screen->controls().flashButton));
        f.settle();
        EXPECT_EQ(torchImage(f), "torch-on");
        EXPECT_EQ(uikit::UIImpactFeedbackGenerator::impactCount(uikit::UIImpactFeedbackGenerator::FeedbackStyle::light), taps + 1);
        EXPECT_EQ(f.manager().backCameraDeviceInput()->device()->torchMode(), avfoundation::AVCaptureTorchMode::on);
        EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"tapTorch"});
        f.pumpFrame();
        auto lit = f.grab();
        ASSERT_TRUE(dark && lit);
        ScreenFixture::save(*lit, "torch-on.png");
        auto brightness = [](const uikit::UIImage& image) {
            double sum = 0;
            for (int y = 100; y < 600; y += 5)
                for (int x = 0; x < 390; x += 5) {
                    const auto p = image.pixelAt(x, y);
                    sum += p.r + p.g + p.b;
                }
            return sum;
        };
        EXPECT_GT(brightness(*lit), brightness(*dark) * 1.2) << "the torch brightens the picture";

        pointer::click(*f.window, centre(*f.screen->controls().flashButton));
        f.settle();
        EXPECT_EQ(torchImage(f), "torch-off");
        EXPECT_EQ(f.manager().backCameraDeviceInput()->device()->torchMode(), avfoundation::AVCaptureTorchMode::off);
    }
    // A device that cannot be locked keeps its torch off, and the button says so; the next click
    // asks for the torch again rather than for "off".
    ZoomScreen f([](DeviceProfile& p) { camera(p, "back-wide").failLock = true; });
    f.show();
    auto refusals = [&] {
        const auto messages = f.log->messages();
        return std::count(messages.begin(), messages.end(), "Error locking device for torch");
    };
    const auto before = refusals();
    for (int click = 0; click < 2; ++click) {
        pointer::click(*f.window, centre(*f.screen->controls().flashButton));
        f.settle();
        EXPECT_EQ(torchImage(f), "torch-off");
        EXPECT_FALSE(f.screen->camera()->isTorchOn());
    }
    EXPECT_EQ(refusals(), before + 2) << "each click asked the device to light it";
}

TEST(MainViewControllerZoomTests, ALensThatRefusesTheTorchTurnsTheButtonOff)
{
    ZoomScreen f([](DeviceProfile& p) { camera(p, "back-telephoto").failLock = true; });
    f.show();
    pointer::click(*f.window, centre(*f.screen->controls().flashButton));
    f.settle();
    ASSERT_EQ(torchImage(f), "torch-on");
    clickZoomButton(f);
    ASSERT_EQ(f.screen->camera()->activeBackCameraLens(), ZoomLens::telephoto);
    EXPECT_EQ(torchImage(f), "torch-off");
    EXPECT_FALSE(f.screen->camera()->isTorchOn());
    // Back on a lens that can: one click lights it again.
    clickZoomButton(f);
    pointer::click(*f.window, centre(*f.screen->controls().flashButton));
    f.settle();
    EXPECT_EQ(torchImage(f), "torch-on");
}

// `bivista --screenshot` waits for this: the stored lens open and pictures of it shown, or the
// camera's refusal on screen.
TEST(MainViewControllerZoomTests, TheScreenIsReadyToBePicturedOncePicturesOfTheStoredLensShow)
{
    {
        ZoomScreen f({}, "ultrawide");
        EXPECT_FALSE(f.screen->isReadyToBePictured()) << "not shown yet";
        f.show();
        EXPECT_EQ(zoomImage(f), "zoom-0.5x") << "the stored lens is open";
        EXPECT_FALSE(f.screen->isReadyToBePictured()) << "no picture of it yet";
        // One picture of each camera in use, the back one through the ultra-wide lens.
        auto session = f.manager().session();
        int frames = 0;
        for (; frames < 10 && !f.screen->isReadyToBePictured(); ++frames) {
            session->pumpVideo(avfoundation::AVCaptureDevice::device("front-wide"));
            session->pumpVideo(avfoundation::AVCaptureDevice::device("back-ultrawide"));
            f.settle();
        }
        EXPECT_EQ(frames, 3) << "past the two pictures that may still be the former lens's";
        auto shot = f.grab();
        ASSERT_TRUE(shot);
        ScreenFixture::save(*shot, "camera-screen-ready-to-be-pictured.png");
    }
    setenv("BIVISTA_CAMERAAUTHORIZATION", "denied", 1);
    ZoomScreen denied;
    denied.show();
    ASSERT_TRUE(denied.alert());
    EXPECT_TRUE(denied.screen->isReadyToBePictured()) << "what shows is the alert";
}

namespace {

// The microphone side shares the process's audio session and its stored choice: each test starts
// from automatic with the headset unplugged and leaves them so.
struct MicrophoneScreen : ZoomScreen {
    combine::AnyCancellable routeLabel;

    explicit MicrophoneScreen(const ProfileChange& change = {}, std::optional<MicrophoneOption> stored = std::nullopt)
        : ZoomScreen(change)
    {
        reset();
        if (stored)
            MicrophoneController::shared().setSavedMicrophoneOption(*stored);
        show();
        // What the screen's observers do once the camera is up and on every return to the
        // foreground: the session, the stored choice, the route's name in the label.
        auto camera = screen->camera();
        camera->configureAudioSession();
        camera->applySavedMicrophoneOption();
        routeLabel = combine::MainQueueObserver::observe(camera->currentRouteNamePublisher(),
            [weak = std::weak_ptr(screen)](const std::string& name) {
                if (auto screen = weak.lock())
                    screen->showMicrophoneRoute(name);
            });
        MicrophoneController::shared().refreshRouteName();
        settle();
    }
    ~MicrophoneScreen()
    {
        routeLabel.cancel();
        reset();
    }
    static void reset()
    {
        avfoundation::AVAudioSession::sharedInstance().unplugInput("wired-headset");
        foundation::UserDefaults::standard()->removeObject(PreferenceName::lastUsedMicrophone.persistentKey());
    }

    // Opens the alert with a click where the person clicks: the picture or the route's name.
    std::vector<std::string> openAlert(const uikit::UIView& where)
    {
        pointer::click(*window, centre(where));
        loop.advance(1);
        settle();
        std::vector<std::string> titles;
        auto shown = alert();
        if (!shown)
            return titles;
        EXPECT_EQ(shown->preferredStyle(), uikit::UIAlertController::Style::alert);
        EXPECT_EQ(shown->alertTitle(), std::nullopt);
        EXPECT_EQ(shown->message(), std::optional<std::string>(""));
        EXPECT_EQ(shown->presentedViewController(), nullptr) << "one alert, not one per control";
        for (const auto& button : shown->actionButtons())
            titles.push_back(button->title(uikit::UIControlState::normal).value_or("?"));
        return titles;
    }
    void choose(const std::string& title)
    {
        auto shown = alert();
        ASSERT_TRUE(shown);
        for (const auto& action : shown->actions())
            if (action->title() == title) {
                shown->chooseAction(action);
                loop.advance(1);
                settle();
                return;
            }
        FAIL() << "no entry " << title;
    }
    std::string label() const { return screen->controls().microphoneLabel->text(); }
    std::string stored() const
    {
        return kykit::string(*foundation::UserDefaults::standard(), PreferenceName::lastUsedMicrophone).value_or("(none)");
    }
};

} // namespace

TEST(MainViewControllerZoomTests, TheMicrophoneAlertMarksTheChoiceAndAChoiceMovesTheRouteAndTheLabel)
{
    MicrophoneScreen f;
    const auto& c = f.screen->controls();
    EXPECT_EQ(f.label(), "Built-in Microphone");
    EXPECT_EQ(f.openAlert(*c.microphoneButton), (std::vector<std::string>{"◉ Auto", "○ Built-in Microphone", "○ Mute"}));
    auto shot = f.grab();
    ASSERT_TRUE(shot);
    ScreenFixture::save(*shot, "microphone-alert.png");
    f.choose("◉ Auto");

    // A headset plugged in joins the list; choosing the built-in microphone, then the headset,
    // moves the route and the label, and the alert marks what is stored.
    avfoundation::AVAudioSession::sharedInstance().plugInput("wired-headset");
    f.settle();
    EXPECT_EQ(f.openAlert(*c.microphoneLabel),
        (std::vector<std::string>{"◉ Auto", "○ Built-in Microphone", "○ Headset Microphone", "○ Mute"}));
    f.choose("○ Built-in Microphone");
    EXPECT_EQ(f.label(), "Built-in Microphone (mono)");
    EXPECT_EQ(f.openAlert(*c.microphoneButton),
        (std::vector<std::string>{"○ Auto", "◉ Built-in Microphone", "○ Headset Microphone", "○ Mute"}));
    f.choose("○ Headset Microphone");
    EXPECT_EQ(f.label(), "Headset Microphone");
    EXPECT_EQ(f.stored(), "Headset Microphone");
}

TEST(MainViewControllerZoomTests, EscOrAClickOutsideClosesTheMicrophoneAlertChoosingNothing)
{
    MicrophoneScreen f;
    const auto& c = f.screen->controls();
    QWidget* window = f.window->widget();
    const auto outside = [&] {
        const auto card = f.alert()->cardView()->convertRect(f.alert()->cardView()->bounds(), nullptr);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(int(card.midX()), int(card.y) - 40));
    };
    struct Case {
        const char* what;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"Esc", [&] { QTest::keyClick(window, Qt::Key_Escape); }},
        {"a click outside the card", outside},
    };
    for (const auto& leaving : cases) {
        SCOPED_TRACE(leaving.what);
        ASSERT_EQ(f.openAlert(*c.microphoneButton).size(), 3u);
        // Return has no single choice to make among the microphones: the alert stays.
        QTest::keyClick(window, Qt::Key_Return);
        f.loop.advance(1);
        f.settle();
        ASSERT_TRUE(f.alert());
        leaving.leave();
        f.loop.advance(1);
        f.settle();
        EXPECT_FALSE(f.alert());
        EXPECT_EQ(f.stored(), "(none)") << "nothing was chosen";
        EXPECT_EQ(f.label(), "Built-in Microphone");
    }
    // The screen below takes clicks again: the alert opens once more.
    EXPECT_EQ(f.openAlert(*c.microphoneButton).size(), 3u);
}

TEST(MainViewControllerZoomTests, AStoredMicrophoneThatIsGoneMarksNothingAndAppliesWhenItReturns)
{
    MicrophoneScreen f({}, MicrophoneOption::device("Headset Microphone"));
    EXPECT_EQ(f.label(), "Built-in Microphone") << "the route in use";
    EXPECT_EQ(f.openAlert(*f.screen->controls().microphoneButton),
        (std::vector<std::string>{"○ Auto", "○ Built-in Microphone", "○ Mute"}));
    f.alert()->dismiss(uikit::Animated::no);
    f.settle();
    EXPECT_EQ(f.stored(), "Headset Microphone");

    avfoundation::AVAudioSession::sharedInstance().plugInput("wired-headset");
    f.settle();
    EXPECT_EQ(f.label(), "Headset Microphone");
    EXPECT_EQ(f.openAlert(*f.screen->controls().microphoneButton),
        (std::vector<std::string>{"○ Auto", "○ Built-in Microphone", "◉ Headset Microphone", "○ Mute"}));
}

TEST(MainViewControllerZoomTests, PortNamesShowAsTyped)
{
    const std::string name = "Tom & Jerry's <b>Mic</b> &&";
    MicrophoneScreen f([&](DeviceProfile& p) {
        for (auto& microphone : p.microphones)
            if (microphone.uniqueID == "wired-headset") {
                microphone.name = name;
                microphone.ports.front().name = name;
            }
    });
    avfoundation::AVAudioSession::sharedInstance().plugInput("wired-headset");
    f.settle();
    EXPECT_EQ(f.label(), name);
    const auto& button = *f.screen->controls().microphoneButton;
    EXPECT_GE(button.frame().width, button.intrinsicContentSize().width) << "the name is cut short, not the picture";
    const auto titles = f.openAlert(*f.screen->controls().microphoneButton);
    EXPECT_EQ(titles.at(2), "○ " + name);
    auto shot = f.grab();
    ASSERT_TRUE(shot);
    ScreenFixture::save(*shot, "microphone-alert-typed-names.png");
    f.choose("○ " + name);
    EXPECT_EQ(f.stored(), name);
    EXPECT_EQ(f.label(), name);
}

TEST(MainViewControllerZoomTests, TheMeterReadsTheFrontMicrophoneFifteenTimesASecondAndSilenceOnceMuted)
{
    MicrophoneScreen f;
    auto& level = f.screen->meteringModel()->percentage;
    int writes = 0;
    auto counting = level.publisher().sink([&](float) { ++writes; });
    f.loop.advance(1);
    EXPECT_EQ(writes, 15);
    counting.cancel();

    // The channel's level as the engine last measured it, in dB of full scale.
    auto channel = f.manager().frontMicrophoneAudioDataOutputConnection()->audioChannels().front();
    struct Case {
        float decibels;
        float shown;
    };
    for (const Case c : {Case{-120, 0}, Case{-80, 0}, Case{-79, 1.f / 80}, Case{-40, 0.5f}, Case{-20, 0.75f}, Case{0, 1},
             Case{std::nanf(""), 0}}) {
        SCOPED_TRACE(c.decibels);
        channel->updateLevels(c.decibels, c.decibels);
        f.loop.advance(1.0 / 15);
        EXPECT_FLOAT_EQ(level.value(), c.shown);
    }

    // The synthetic tone: a sine of a quarter of full scale at the front pick-up.
    const float tone = static_cast<float>((80 + 20 * std::log10(0.25 / std::sqrt(2.0))) / 80);
    auto pumpSound = [&] {
        f.manager().session()->pumpAudio(avfoundation::AVCaptureDevice::device("builtin-microphone"));
        f.loop.advance(1.0 / 15);
    };
    pumpSound();
    EXPECT_NEAR(level.value(), tone, 0.005);

    // Muted, the engine drops the connection; its last level does not linger on the meter.
    f.openAlert(*f.screen->controls().microphoneButton);
    f.choose("○ Mute");
    EXPECT_EQ(f.label(), "Mute");
    pumpSound();
    EXPECT_EQ(level.value(), 0);
    f.openAlert(*f.screen->controls().microphoneButton);
    f.choose("○ Auto");
    pumpSound();
    EXPECT_NEAR(level.value(), tone, 0.005);
}
