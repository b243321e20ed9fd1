/*
 * Tests MTKView's drawable and presentation rules in a real window. The Shown fixture makes a 200
 * × 200 window with a white root view, a default device, a command queue and an image context, and
 * add() places a view in it. Frames come either from renderAspectFit, which fits a picture into
 * the drawable, or from presentFilled, which writes pixels straight into the texture; both end the
 * frame with draw(). Window snapshots check which pixels show. The view's pending, shown, replaced
 * and presented counters check queuing: at most one frame waits, a newer one replaces it, and a
 * frame sized for an old frame is dropped.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/metalkit/MTKView.h"
#include "platform/metalkit/MTLCommandQueue.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"
#include "tests/platform/coreimage/Fixtures.h"
#include "tests/platform/metalkit/PreviewRendering.h"

using namespace metalkit;
using coreimage::CGRect;
using coreimage::CGSize;
using coreimage::CIImage;
using Pixel = uikit::UIImage::Pixel;

namespace {

constexpr Pixel kBlack {0, 0, 0, 255};
// These values share the byte order of coreimage::testing::BGRA, so red's 255 is the third byte,
// as in the solid pictures below.
constexpr Pixel kRed {0, 0, 255, 255};
constexpr Pixel kWhite {255, 255, 255, 255};

struct Shown {
    // The comma expression creates the Qt application before the scene, window and view controller
    // members that follow it.
    bool qt = (testing_support::ensureQtApplication(), true);
    std::shared_ptr<uikit::UIWindowScene> scene = uikit::UIWindowScene::make({}, nullptr);
    std::shared_ptr<uikit::UIWindow> window = uikit::UIWindow::make(scene);
    std::shared_ptr<uikit::UIViewController> root = std::make_shared<uikit::UIViewController>();
    std::shared_ptr<MTLDevice> device = MTLCreateSystemDefaultDevice();
    std::shared_ptr<MTLCommandQueue> queue = device->makeCommandQueue();
    coreimage::CIContext context;

    Shown()
    {
        window->setFrame({0, 0, 200, 200});
        root->view()->setBackgroundColor(uikit::UIColor::white());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<MTKView> add(CGRect frame)
    {
        auto view = MTKView::make(frame, device);
        root->view()->addSubview(view);
        return view;
    }
};

CIImage solid(int width, int height, coreimage::testing::BGRA color)
{
    return CIImage(coreimage::testing::solidBuffer(width, height, color));
}

// Presents a drawable filled with one opaque grey, without the image context.
bool presentFilled(MTKView& view, std::uint8_t value)
{
    // A view without a size has no drawable, so the frame is skipped and the caller sees false.
    auto drawable = view.currentDrawable();
    if (!drawable)
        return false;
    MTLTexture& texture = drawable->texture();
    for (int y = 0; y < texture.height(); ++y)
        for (int x = 0; x < texture.width(); ++x) {
            // Rows are addressed by bytesPerRow rather than width × 4, with four bytes per pixel.
            std::uint8_t* p = texture.bytes() + y * texture.bytesPerRow() + x * 4;
            p[0] = p[1] = p[2] = value;
            p[3] = 255;
        }
    // Presenting queues the frame for the next paint, and draw() ends the view's frame so a new
    // drawable can be taken.
    drawable->present();
    view.draw();
    return true;
}

// A view that counts its paints.
class PaintCounter : public uikit::UIView {
public:
    using UIView::UIView;
    static std::shared_ptr<PaintCounter> make(CGRect frame) { return std::make_shared<PaintCounter>(Private {}, frame); }
    int paints = 0;

protected:
    // Counting happens before the normal drawing, so each paint of this view adds one however
    // little it draws.
    void drawContents(uikit::CGContext& context) override
    {
        ++paints;
        UIView::drawContents(context);
    }
};

} // namespace

TEST(MTKViewTests, AFrameOfAnOpaqueViewRepaintsNothingBeneathIt)
{
    Shown shown;
    auto beneath = PaintCounter::make({0, 0, 100, 100});
    beneath->setBackgroundColor(uikit::UIColor::white());
    shown.root->view()->addSubview(beneath);
    auto view = MTKView::make({10, 10, 40, 40}, shown.device);
    beneath->addSubview(view);
    // Pumping events first lets the initial paints settle, so the counts below measure only the
    // presented frame.
    testing_support::pumpEvents();
    for (const bool opaque : {true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "not opaque");
        view->setOpaque(opaque);
        testing_support::pumpEvents();
        const int before = beneath->paints;
        ASSERT_TRUE(presentFilled(*view, 0x80));
        testing_support::pumpEvents();
        // The shown count is cumulative over the loop: 1 after the opaque pass and 2 after the
        // second.
        EXPECT_EQ(view->shownFrameCount(), opaque ? 1u : 2u);
        // Every pixel of an opaque view is its own: what lies beneath need not be painted again.
        EXPECT_EQ(beneath->paints - before, opaque ? 0 : 1);
    }
}

TEST(MTKViewTests, APictureIsFittedWholeAndCentredWithBlackBands)
{
    // The view is 160 × 120 at (20, 30) in a white window.
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::pair<int, int>> red, black;
    } cases[] = {
        // 400 × 100 fills the width at 40 points tall: bands of 40 above and below.
        {"wider than the view", 400, 100, {{21, 70}, {178, 70}, {100, 71}, {100, 108}}, {{100, 31}, {100, 68}, {100, 111}, {100, 148}}},
        // 100 × 400 fills the height at 30 points wide: bands of 65 left and right.
        {"taller than the view", 100, 400, {{86, 31}, {113, 148}, {100, 90}}, {{84, 90}, {116, 90}, {21, 31}, {178, 148}}},
        {"of the view's proportions", 320, 240, {{21, 31}, {178, 148}, {21, 148}, {178, 31}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown;
        auto view = shown.add({20, 30, 160, 120});
        // Take the taller case: 100 × 400 is scaled by 120 / 400 = 0.3 to 30 × 120 and centred
        // with (160 − 30) / 2 = 65 points each side. Red therefore spans x 85 to 115, which puts
        // (86, 31) inside and (84, 90) in a band.
        ASSERT_TRUE(metalkit_testing::renderAspectFit(*view, *shown.queue, shown.context, solid(c.width, c.height, {0, 0, 255, 255})));
        auto picture = shown.window->snapshot();
        for (auto [x, y] : c.red)
            EXPECT_EQ(picture->pixelAt(x, y), kRed) << x << ", " << y;
        for (auto [x, y] : c.black)
            EXPECT_EQ(picture->pixelAt(x, y), kBlack) << x << ", " << y;
        // The view covers x 20–179 and y 30–149, so (19, 29) and (180, 150) lie just outside
        // opposite corners.
        EXPECT_EQ(picture->pixelAt(19, 29), kWhite) << "nothing outside the view";
        EXPECT_EQ(picture->pixelAt(180, 150), kWhite);
    }
}

TEST(MTKViewTests, TheDrawableIsTheBoundsInPixelsAndAbsentWithoutASize)
{
    Shown shown;
    auto view = shown.add({});
    EXPECT_EQ(view->drawableSize(), (CGSize {0, 0}));
    EXPECT_EQ(view->currentDrawable(), nullptr) << "no size, no drawable";
    EXPECT_FALSE(metalkit_testing::renderAspectFit(*view, *shown.queue, shown.context, solid(4, 4, {0, 0, 255, 255})));

    view->setFrame({10, 10, 50.4, 30});
    const double ratio = view->contentScaleFactor();
    // The width is rounded while the height is exact: at a ratio of 2, 50.4 points become
    // round(100.8) = 101 pixels and 30 points become 60.
    EXPECT_EQ(view->drawableSize(), (CGSize {std::round(50.4 * ratio), 30 * ratio}));
    auto drawable = view->currentDrawable();
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->texture().width(), std::round(50.4 * ratio));
    EXPECT_EQ(drawable->texture().height(), 30 * ratio);
    EXPECT_EQ(view->currentDrawable(), drawable) << "one drawable for the whole frame";

    // Resizing mid-frame does not take the drawable away; the zero width applies only once draw()
    // ends the frame.
    view->setFrame({10, 10, 0, 30});
    EXPECT_EQ(view->currentDrawable(), drawable) << "the frame in progress keeps its drawable";
    view->draw();
    EXPECT_EQ(view->currentDrawable(), nullptr) << "no width, no drawable";
}

// Runs in a process of its own (as CTest runs every test): the window's pixel ratio is set before
// the application is made.
TEST(MTKViewTests, OnADenseScreenTheDrawableHasEveryPixelAndIsPaintedOneToOne)
{
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    Shown shown;
    auto view = shown.add({10, 10, 30, 20});
    if (view->contentScaleFactor() != 2)
        GTEST_SKIP() << "the application was made before this test could set the pixel ratio";
    // 30 × 20 points at a scale of 2 give 60 × 40 pixels.
    EXPECT_EQ(view->drawableSize(), (CGSize {60, 40}));
    // A one-pixel checkerboard survives only a copy pixel for pixel.
    auto drawable = view->currentDrawable();
    ASSERT_NE(drawable, nullptr);
    MTLTexture& texture = drawable->texture();
    for (int y = 0; y < texture.height(); ++y)
        for (int x = 0; x < texture.width(); ++x)
            std::fill_n(texture.bytes() + y * texture.bytesPerRow() + x * 4, 4, (x + y) % 2 ? 255 : 0);
    drawable->present();
    view->draw();
    auto picture = shown.window->snapshot();
    ASSERT_EQ(picture->scale(), 2);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(picture->pixelAt(20 + x, 20 + y), (x + y) % 2 ? kWhite : kBlack) << x << ", " << y;
}

TEST(MTKViewTests, OneFrameWaitsForThePaintAtMostAndANewerOneReplacesIt)
{
    Shown shown;
    auto view = shown.add({0, 0, 40, 40});
    for (std::uint8_t value : {0x40, 0x80, 0xC0})
        ASSERT_TRUE(presentFilled(*view, value)) << "a texture is free for every frame: " << int(value);
    // Three frames were presented without a paint between them, so the first two were replaced and
    // only the newest waits.
    EXPECT_EQ(view->pendingFrameCount(), 1);
    EXPECT_EQ(view->replacedFrameCount(), 2u);
    EXPECT_EQ(view->presentedFrameCount(), 3u);

    // Taking the snapshot paints the window, which consumes the pending frame: the counters
    // afterwards show it was shown once.
    EXPECT_EQ(shown.window->snapshot()->pixelAt(20, 20), (Pixel {0xC0, 0xC0, 0xC0, 255})) << "the newest frame is shown";
    EXPECT_EQ(view->pendingFrameCount(), 0);
    EXPECT_EQ(view->shownFrameCount(), 1u);

    // A drawable taken but not presented goes back at the end of its frame.
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(view->currentDrawable(), nullptr) << i;
        view->draw();
    }
    EXPECT_EQ(shown.window->snapshot()->pixelAt(20, 20), (Pixel {0xC0, 0xC0, 0xC0, 255})) << "the last frame stays";
}

TEST(MTKViewTests, AFrameOfTheOldSizeIsNeverShownStretched)
{
    Shown shown;
    auto view = shown.add({0, 0, 40, 40});
    ASSERT_TRUE(presentFilled(*view, 0xC0));
    // This drawable belongs to the new frame that presentFilled's draw() opened, so it still has
    // the 40 × 40 size.
    auto stale = view->currentDrawable();
    view->setFrame({0, 0, 60, 40});
    stale->present();
    view->draw();
    EXPECT_EQ(view->pendingFrameCount(), 0) << "a frame drawn for the old size is dropped at once";
    const auto picture = shown.window->snapshot();
    // The earlier 0xC0 frame is also 40 wide and is not shown either; the view stays black until a
    // frame of the new size arrives.
    EXPECT_EQ(picture->pixelAt(20, 20), kBlack) << "the frame of the old size is not shown";
    EXPECT_EQ(picture->pixelAt(50, 20), kBlack);
    ASSERT_TRUE(presentFilled(*view, 0x80));
    // (59, 39) is the bottom-right pixel of the 60 × 40 view, which only a frame of the new size
    // can cover.
    EXPECT_EQ(shown.window->snapshot()->pixelAt(59, 39), (Pixel {0x80, 0x80, 0x80, 255}));
}
