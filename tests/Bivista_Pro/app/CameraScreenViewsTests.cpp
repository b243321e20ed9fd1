// The camera screen's controls: where they lie in windows of many sizes, which of them turn with
// the device and how, and that a turn is made on the main queue whoever asks for it.

#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Bivista_Pro/app/LayoutPanel.h"
#include "Bivista_Pro/app/LevelMeter.h"
#include "Bivista_Pro/app/PipPositionPanel.h"
#include "Bivista_Pro/app/ZoomPanel.h"
#include "ScreenFixture.h"
#include "ScreenFrames.h"
#include "platform/swiftui/UIHostingView.h"
#include "platform/uikit/interface/PanelPresenter.h"

using bivista::CameraScreenControls;
using bivista::MainViewController;
using coreimage::CGAffineTransform;
using coreimage::CGRect;
using testing_support::ScreenFixture;
using testing_support::inWindow;
using uikit::UIDeviceOrientation;

namespace {

bool isIdentity(const CGAffineTransform& t)
{
    return std::abs(t.a - 1) < 1e-9 && std::abs(t.b) < 1e-9 && std::abs(t.c) < 1e-9 && std::abs(t.d - 1) < 1e-9;
}

// Upright: scaled perhaps (the meter's bars are), not turned.
bool isUpright(const CGAffineTransform& t)
{
    return std::abs(t.b) < 1e-9 && std::abs(t.c) < 1e-9 && t.a > 0 && t.d > 0;
}

bool isRotation(const CGAffineTransform& t, double radians)
{
    const auto r = CGAffineTransform::rotation(radians);
    return std::abs(t.a - r.a) < 1e-9 && std::abs(t.b - r.b) < 1e-9 && std::abs(t.c - r.c) < 1e-9 && std::abs(t.d - r.d) < 1e-9;
}

void collect(const std::shared_ptr<uikit::UIView>& view, std::vector<std::shared_ptr<uikit::UIView>>& into)
{
    into.push_back(view);
    for (const auto& sub : view->subviews())
        collect(sub, into);
}

// Gravity as the motion source reports it, then one sample on the motion queue and the main
// queue's turn.
void tilt(ScreenFixture& f, coremotion::CMAcceleration gravity)
{
    f.motion->setGravity(gravity);
    f.loop.advance(0.5);
    f.loop.drain({f.orientation.updateQueue()});
    f.settle();
}

bool isWhite(uikit::UIImage::Pixel p)
{
    return p.r > 200 && p.g > 200 && p.b > 200;
}

} // namespace

// From the smallest window the scene allows to a large desktop's, in portrait and in landscape:
// the screen keeps the phone's proportions in its column, and every control that can show lies in
// it, apart from the others. Wide windows used to stretch the control rows to the window's edges
// and put the record button on a narrow preview.
TEST(CameraScreenViewsTests, EveryWindowSizeKeepsTheControlsApartInTheColumn)
{
    ScreenFixture f;
    f.show();
    auto& screen = *f.screen;
    const auto& c = screen.controls();
    c.microphoneLabel->setText("A very long name of an external microphone with a stand");
    c.textPromptView->setHidden(false);
    c.textPromptScrollButton->setHidden(false);
    const auto minimum = MainViewController::minimumWindowSize();
    EXPECT_EQ(minimum, (coreimage::CGSize{336, 520}));

    struct Size {
        double width, height;
    };
    // Below 336 × 728 the column is shorter than the phone's: the first sizes on laptop screens
    // (1366 × 768 under a 40-point panel, 1280 × 720, 1024 × 600) and a short wide window.
    for (const Size size : {Size{minimum.width, minimum.height}, Size{336, 703}, Size{336, 695}, Size{336, 575}, Size{900, 520},
             Size{336, 728}, Size{337, 900}, Size{342, 742}, Size{390, 844}, Size{430, 932},
             Size{600, 800}, Size{800, 728}, Size{1000, 1000}, Size{1366, 768}, Size{1920, 1080}, Size{1080, 1920}, Size{1440, 2560}, Size{2560, 1440}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        f.window->setFrame({0, 0, size.width, size.height});
        f.settle();
        EXPECT_EQ(testing_support::layoutFaults(screen, {size.width, size.height}), std::vector<std::string>{});

        // The duration label and the meter stay on the preview's bottom unless that would bring
        // them within 8 points of the mini photo button and the thumbnail.
        const auto p = inWindow(*screen.metalCompositeView());
        const double previewBottom = p.y + p.height;
        const auto label = inWindow(*c.durationLabel), meter = inWindow(*screen.meteringView());
        EXPECT_NEAR(label.y + label.height, std::min(previewBottom - 8, inWindow(*c.miniTakePhotoButton).y - 8), 1e-6);
        EXPECT_NEAR(meter.y + meter.height, std::min(previewBottom - 4, inWindow(*c.lastTakenImageView).y - 8), 1e-6);
        EXPECT_NEAR(label.x + label.width / 2, p.x + p.width / 2, 1e-6);
    }

    // One point narrower than the minimum column, the two rows no longer fit beside the record
    // button with their spacing: the minimum is the smallest size that holds.
    f.window->setFrame({0, 0, minimum.width - 1, minimum.height});
    f.settle();
    EXPECT_NE(testing_support::layoutFaults(screen, {minimum.width - 1, minimum.height}), std::vector<std::string>{});
}

TEST(CameraScreenViewsTests, ThePhoneSizeAndAWideWindowPlaceThePreviewAndTheControlsAsDrawn)
{
    ScreenFixture f;
    f.show();
    const auto& c = f.screen->controls();
    const auto preview = f.screen->metalCompositeView();
    EXPECT_EQ(inWindow(*preview), (CGRect{0, 0, 390, 390 * 1.78}));
    // No safe area: the rows beneath the record button end at the window's bottom edge.
    EXPECT_EQ(inWindow(*c.recordButton), (CGRect{163, 768, 64, 64}));
    EXPECT_EQ(inWindow(*c.leftControlsStack).y + inWindow(*c.leftControlsStack).height, 844);
    EXPECT_EQ(inWindow(*c.captureModeButton).y + inWindow(*c.captureModeButton).height, 768);
    // Room enough: the label and the meter sit on the preview's bottom.
    EXPECT_NEAR(inWindow(*c.durationLabel).y, 694.2 - 8 - 30, 1e-6);
    EXPECT_NEAR(inWindow(*f.screen->meteringView()).y, 694.2 - 4 - 32, 1e-6);
    EXPECT_EQ(inWindow(*f.screen->meteringView()).x, inWindow(*c.lastTakenImageView).x);
    EXPECT_EQ(inWindow(*c.lastTakenImageView).width, 40);
    EXPECT_TRUE(c.lastTakenImageView->isHidden()) << "no picture taken yet";
    c.microphoneLabel->setText("Built-in Microphone");
    f.pumpFrame();
    if (auto shot = f.grab())
        ScreenFixture::save(*shot, "screenviews-camera-screen.png");

    // A phone's safe area: the record button 8 points above it, the rows 12 below the button.
    f.window->setSafeAreaInsets({47, 0, 34, 0});
    f.settle();
    EXPECT_EQ(inWindow(*c.recordButton).y + 64, 844 - 34 - 8);
    EXPECT_EQ(inWindow(*c.leftControlsStack).y + 64, 844 - 34 - 8 + 12);
    f.window->setSafeAreaInsets({});

    // A wider window: the phone's column in its middle, the controls in their places around the
    // preview, the label and the meter on its bottom edge.
    f.window->setFrame({0, 0, 600, 800});
    f.settle();
    const auto p = inWindow(*preview);
    EXPECT_NEAR(p.width, 800 * 390.0 / 844, 1e-6);
    EXPECT_NEAR(p.x, (600 - p.width) / 2, 1e-6);
    EXPECT_NEAR(inWindow(*c.recordButton).x + 32, 300, 1e-6);
    EXPECT_NEAR(inWindow(*c.leftControlsStack).x, p.x, 1e-6);
    EXPECT_NEAR(inWindow(*c.rightControlsStack).x + inWindow(*c.rightControlsStack).width, p.x + p.width, 1e-6);
    EXPECT_NEAR(inWindow(*c.durationLabel).y + 30, p.y + p.height - 8, 1e-6);
    EXPECT_NEAR(inWindow(*f.screen->meteringView()).y + 32, p.y + p.height - 4, 1e-6);
    f.pumpFrame();
    if (auto shot = f.grab())
        ScreenFixture::save(*shot, "screenviews-camera-screen-600x800.png");
}

TEST(CameraScreenViewsTests, ExactlyTheNineControlsTurnWithTheDevice)
{
    ScreenFixture f;
    f.show();
    f.window->setSafeAreaInsets({47, 3, 34, 5});
    f.settle();
    auto& screen = *f.screen;
    const auto turning = screen.controls().turningViews();
    std::vector<std::shared_ptr<uikit::UIView>> all;
    collect(screen.view(), all);

    struct Case {
        const char* name;
        coremotion::CMAcceleration gravity;
        double angle;
        uikit::UIEdgeInsets inset;
    };
    for (const Case& turn : {
             Case{"landscape left", {-1, 0, 0}, std::numbers::pi / 2, {5 + 8, 47, 3 + 8, 8}},
             Case{"upside down", {0, 1, 0}, std::numbers::pi, {8, 5 + 8, 47, 3 + 8}},
             Case{"landscape right", {1, 0, 0}, -std::numbers::pi / 2, {3 + 8, 8, 5 + 8, 47}},
             Case{"portrait", {0, -1, 0}, 0, {47, 3 + 8, 8, 5 + 8}},
         }) {
        SCOPED_TRACE(turn.name);
        tilt(f, turn.gravity);
        for (const auto& view : all) {
            const bool turns = std::ranges::find(turning, view) != turning.end();
            if (turns)
                EXPECT_TRUE(isRotation(view->transform(), turn.angle)) << view->layoutName();
            else
                EXPECT_TRUE(isUpright(view->transform())) << view->layoutName() << " never turns";
        }
        EXPECT_EQ(screen.controls().textPromptView->textContainerInset(), turn.inset);
    }

    // Lying flat: the controls stand upright again and the teleprompter keeps its insets.
    tilt(f, {-1, 0, 0});
    const auto inset = screen.controls().textPromptView->textContainerInset();
    f.orientation.setCurrentOrientation(UIDeviceOrientation::faceUp);
    screen.deviceOrientationDidChange();
    f.settle();
    for (const auto& view : turning)
        EXPECT_TRUE(isIdentity(view->transform()));
    EXPECT_EQ(screen.controls().textPromptView->textContainerInset(), inset);
}

TEST(CameraScreenViewsTests, ATurnAskedForOffTheMainThreadIsMadeOnTheMainQueue)
{
    ScreenFixture f;
    f.show();
    auto& screen = *f.screen;
    const auto zoom = screen.controls().zoomButton;
    f.orientation.setCurrentOrientation(UIDeviceOrientation::landscapeLeft);
    // Asked on another thread, as the motion queue's notification does: nothing changes there.
    std::thread([&] { screen.deviceOrientationDidChange(); }).join();
    foundation::NotificationCenter::defaultCenter().post(bivista::kOrientationDidChangeNotification);
    EXPECT_TRUE(isIdentity(zoom->transform()));
    f.settle();
    EXPECT_TRUE(isRotation(zoom->transform(), std::numbers::pi / 2));

    // Over 0.2 s of the platform clock: the model has its end value at once, the drawing follows.
    f.orientation.setCurrentOrientation(UIDeviceOrientation::portrait);
    screen.deviceOrientationDidChange();
    f.settle();
    EXPECT_TRUE(isIdentity(zoom->transform()));
}

TEST(CameraScreenViewsTests, ATurnedButtonShowsItsPictureTurned)
{
    ScreenFixture f;
    f.show();
    const auto zoom = f.screen->controls().zoomButton;
    // 40 × 40 with a white strip along its top 12 rows.
    std::vector<std::uint8_t> pixels(40 * 40 * 4, 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 40; ++x)
            for (int k = 0; k < 4; ++k)
                pixels[(y * 40 + x) * 4 + k] = 255;
    zoom->setImage(uikit::UIImage::make(40, 40, 1, pixels), uikit::UIControlState::normal);
    f.settle();

    const auto frame = inWindow(*zoom);
    const double cx = frame.x + frame.width / 2, cy = frame.y + frame.height / 2;
    auto at = [](const uikit::UIImage& image, double x, double y) {
        const double s = image.scale();
        return image.pixelAt(static_cast<int>(x * s), static_cast<int>(y * s));
    };
    auto upright = f.grab();
    ASSERT_TRUE(upright);
    EXPECT_TRUE(isWhite(at(*upright, cx, cy - 14)));
    EXPECT_FALSE(isWhite(at(*upright, cx + 14, cy)));

    tilt(f, {-1, 0, 0}); // landscape left: a quarter turn clockwise on the screen
    auto turned = f.grab();
    ASSERT_TRUE(turned);
    ScreenFixture::save(*turned, "screenviews-turned-landscape-left.png");
    EXPECT_TRUE(isWhite(at(*turned, cx + 14, cy)));
    EXPECT_FALSE(isWhite(at(*turned, cx, cy - 14)));
    EXPECT_FALSE(isWhite(at(*turned, cx - 14, cy)));
}

TEST(CameraScreenViewsTests, EachPanelOpensOverTheScreenAndTheLayoutPanelsDismissalHidesThem)
{
    ScreenFixture f;
    f.show();
    f.screen->controls().microphoneLabel->setText("Built-in Microphone");
    f.pumpFrame();
    auto& presenter = uikit::PanelPresenter::shared();
    auto config = uikit::PanelPresenter::defaultConfig();
    config.presentationContext = uikit::PanelPresenter::PresentationContext::of(f.screen);
    config.duration = uikit::PanelPresenter::Duration::untilHidden();
    config.presentationStyle = uikit::PanelPresenter::PresentationStyle::bottom;

    auto layout = f.screen->layoutPanel();
    EXPECT_EQ(f.screen->layoutPanel(), layout) << "made once";
    EXPECT_EQ(f.screen->zoomPanel()->lenses(), bivista::Camera::availableBackLenses());
    struct Shown {
        std::shared_ptr<uikit::UIView> panel;
        const char* file;
    };
    // The position grid is laid over the preview, not presented.
    const auto grid = f.screen->pipPositionPanel();
    f.screen->view()->addSubview(grid);
    grid->setFrame(f.screen->metalCompositeView()->frame());
    if (auto shot = f.grab())
        ScreenFixture::save(*shot, "screenviews-position-panel.png");
    grid->removeFromSuperview();

    for (const Shown& shown : {Shown{f.screen->zoomPanel(), "screenviews-zoom-panel.png"}, Shown{layout, "screenviews-layout-panel.png"}}) {
        presenter.show(config, shown.panel);
        auto shot = f.grab();
        ASSERT_TRUE(shot);
        ScreenFixture::save(*shot, shown.file);
        EXPECT_TRUE(shown.panel->isDescendant(*f.screen->view()));
        if (shown.panel != layout) {
            presenter.hideAll(uikit::Animated::no);
            f.settle();
        }
    }

    // The layout panel's close button hides it through the presenter, on a later turn.
    layout->dismissButton()->sendActions(uikit::UIControlEvents::touchUpInside);
    EXPECT_EQ(presenter.current(), layout);
    f.grab();
    EXPECT_EQ(presenter.current(), nullptr);
    EXPECT_FALSE(layout->isDescendant(*f.screen->view()));
}

TEST(CameraScreenViewsTests, PreviewFramesLeaveTheMeterAndTheTurnsAlone)
{
    ScreenFixture f;
    f.show();
    tilt(f, {-1, 0, 0});
    auto meter = std::dynamic_pointer_cast<swiftui::UIHostingView>(f.screen->meteringView());
    ASSERT_TRUE(meter);
    const int evaluations = meter->evaluationCount();
    const auto rendered = f.screen->metalCompositeView()->renderedImageCount();
    for (int frame = 0; frame < 5; ++frame)
        f.pumpFrame();
    EXPECT_EQ(f.screen->metalCompositeView()->renderedImageCount(), rendered + 5);
    EXPECT_EQ(meter->evaluationCount(), evaluations) << "a preview frame does not evaluate the meter";
    EXPECT_TRUE(isRotation(f.screen->controls().zoomButton->transform(), std::numbers::pi / 2));

    // A level redraws the meter on the next turn, without a frame.
    f.screen->meteringModel()->percentage.set(0.5f);
    f.settle();
    EXPECT_GT(meter->evaluationCount(), evaluations);
    EXPECT_EQ(f.screen->metalCompositeView()->renderedImageCount(), rendered + 5);
}
