// The preview surface in a window: where a picture lands in it, what it does without a context or
// a size, that the render happens on its own queue with the same pixels, and how it keeps up when
// pictures come faster than the window paints.

#include <gtest/gtest.h>

#include <memory>

#include "Bivista_Pro/app/MetalImageView.h"
#include "platform/coreimage/CIContext.h"
#include "platform/corevideo/CVPixelBuffer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/metalkit/MTLDevice.h"
#include "platform/metalkit/MTLTexture.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace bivista;

namespace {

// A picture of one colour at the origin, as the composer's pictures are.
coreimage::CIImage solid(double width, double height, coreimage::CIColor color)
{
    return coreimage::CIImage(color).cropped({0, 0, width, height});
}

constexpr coreimage::CIColor kRed{1, 0, 0, 1};
constexpr coreimage::CIColor kBlue{0, 0, 1, 1};

struct Fixture {
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<uikit::UIWindowScene> scene = uikit::UIWindowScene::make({}, nullptr);
    std::shared_ptr<uikit::UIWindow> window = uikit::UIWindow::make(scene);
    std::shared_ptr<uikit::UIViewController> root = std::make_shared<uikit::UIViewController>();
    std::shared_ptr<coreimage::CIContext> context = std::make_shared<coreimage::CIContext>();
    std::shared_ptr<MetalImageView> view;

    explicit Fixture(bool withContext = true)
    {
        window->setFrame({0, 0, 200, 200});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        view = MetalImageView::make(withContext ? context : nullptr, metalkit::MTLCreateSystemDefaultDevice());
        view->setFrame({0, 0, 100, 100});
        root->view()->addSubview(view);
        testing_support::pumpEvents();
    }

    // The renders are done, their frames presented and painted, and any picture that waited for
    // that paint rendered and painted too.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            loop.drain({view->renderQueue()});
            testing_support::pumpEvents();
        }
    }

    // 'r', 'b' or '0' (black) for a pixel of the window.
    char colourAt(int x, int y) const
    {
        const auto p = window->snapshot()->pixelAt(x, y);
        if (p.r > 200 && p.g < 50 && p.b < 50)
            return 'r';
        if (p.b > 200 && p.r < 50 && p.g < 50)
            return 'b';
        return p.r + p.g + p.b == 0 ? '0' : '?';
    }
};

} // namespace

TEST(MetalImageViewTests, APictureIsFittedCentredWithBlackBands)
{
    struct Case {
        const char* name;
        double width, height;
        // Along the middle column from the top, then along the middle row from the left.
        const char* column;
        const char* row;
    };
    // Probes at 1, 20, 30, 50, 70, 80 and 98 pixels.
    const Case cases[] = {
        {"wider: full width, centred vertically", 200, 100, "00rrr00", "rrrrrrr"},
        {"taller: full height, centred horizontally", 50, 100, "rrrrrrr", "00rrr00"},
        {"the view's own ratio fills it", 30, 30, "rrrrrrr", "rrrrrrr"},
    };
    const int probes[] = {1, 20, 30, 50, 70, 80, 98};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.view->renderImage(solid(c.width, c.height, kRed));
        f.settle();
        std::string column, row;
        for (int at : probes) {
            column += f.colourAt(50, at);
            row += f.colourAt(at, 50);
        }
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
    EXPECT_EQ(MetalImageView::targetRect({200, 100}, {100, 100}), (coreimage::CGRect{0, 25, 100, 50}));
    EXPECT_EQ(MetalImageView::targetRect({1080, 1920}, {1080, 1920}), (coreimage::CGRect{0, 0, 1080, 1920}));
}

TEST(MetalImageViewTests, WithoutAContextOrASizeNothingIsDrawnAndNothingFails)
{
    Fixture bare(false);
    bare.view->renderImage(solid(10, 10, kRed));
    bare.settle();
    EXPECT_EQ(bare.view->renderedImageCount(), 0u);
    EXPECT_EQ(bare.colourAt(50, 50), '0') << "an opaque view without a frame is black";

    Fixture sizeless;
    sizeless.view->setFrame({0, 0, 0, 0});
    testing_support::pumpEvents();
    sizeless.view->renderImage(solid(10, 10, kRed));
    sizeless.settle();
    EXPECT_EQ(sizeless.view->renderedImageCount(), 0u);
    EXPECT_FALSE(sizeless.view->hasWaitingImage()) << "a frame without a drawable is dropped";
}

TEST(MetalImageViewTests, PicturesFasterThanThePaintKeepOnlyTheNewestAndLetTheRestGoAtOnce)
{
    Fixture f;
    // Pictures over pixel buffers, as the cameras' are: the buffer lives as long as a picture holds it.
    auto picture = [](coreimage::CIColor color, std::weak_ptr<corevideo::CVPixelBuffer>& watch) {
        auto buffer = corevideo::CVPixelBuffer::create(10, 10);
        watch = buffer;
        coreimage::CIContext().render(solid(10, 10, color), *buffer);
        return coreimage::CIImage(std::move(buffer));
    };
    std::weak_ptr<corevideo::CVPixelBuffer> first, second, third;
    f.view->renderImage(picture(kRed, first));
    f.view->renderImage(picture(kRed, second));
    f.view->renderImage(picture(kBlue, third));
    EXPECT_TRUE(f.view->isRendering()) << "the first is being rendered";
    EXPECT_EQ(f.view->skippedImageCount(), 1u);
    EXPECT_TRUE(second.expired()) << "a replaced picture lets its buffer go at once";
    EXPECT_FALSE(third.expired());

    f.loop.drain({f.view->renderQueue()});
    EXPECT_EQ(f.view->renderedImageCount(), 1u) << "one render until the window has painted";
    EXPECT_TRUE(first.expired()) << "the drawn picture is not kept";
    EXPECT_TRUE(f.view->hasWaitingImage());

    f.settle();
    EXPECT_EQ(f.view->renderedImageCount(), 2u) << "the newest is drawn after the paint";
    EXPECT_EQ(f.view->skippedImageCount(), 1u);
    EXPECT_FALSE(f.view->hasWaitingImage());
    EXPECT_TRUE(third.expired());
    EXPECT_EQ(f.colourAt(50, 50), 'b');
}

TEST(MetalImageViewTests, TheRenderRunsOnTheViewsQueueAndOnlyThePresentOnTheMainThread)
{
    Fixture f;
    f.view->renderQueue()->suspend();
    f.view->renderImage(solid(100, 100, kRed));
    testing_support::pumpEvents();
    EXPECT_TRUE(f.view->isRendering());
    EXPECT_EQ(f.view->renderedImageCount(), 0u);
    EXPECT_EQ(f.colourAt(50, 50), '0') << "the main thread did not render the picture";

    // Rendered on the queue, the frame waits for the main thread to present it.
    f.view->renderQueue()->resume();
    foundation::ManualRunLoop::drain(*f.view->renderQueue());
    EXPECT_EQ(f.view->presentedFrameCount(), 0u);
    f.settle();
    EXPECT_EQ(f.view->presentedFrameCount(), 1u);
    EXPECT_FALSE(f.view->isRendering());
    EXPECT_EQ(f.colourAt(50, 50), 'r');
}

TEST(MetalImageViewTests, TheWindowShowsThePixelsTheContextRendersForTheFittedPicture)
{
    // A camera-sized picture of fine detail (a pattern that changes every pixel), fitted into the
    // 100 × 100 view: the scale and the bands must come out exactly as the context renders them.
    auto buffer = corevideo::CVPixelBuffer::create(1080, 1920);
    for (int y = 0; y < 1920; ++y) {
        std::uint8_t* row = buffer->baseAddress() + static_cast<std::size_t>(y) * buffer->bytesPerRow();
        for (int x = 0; x < 1080; ++x) {
            row[4 * x + 0] = static_cast<std::uint8_t>(x * 7 + y);
            row[4 * x + 1] = static_cast<std::uint8_t>(y * 3);
            row[4 * x + 2] = static_cast<std::uint8_t>((x ^ y) * 5);
            row[4 * x + 3] = 255;
        }
    }
    const coreimage::CIImage picture(buffer);

    auto expected = metalkit::MTLTexture::create(100, 100);
    const auto fit = MetalImageView::targetRect({1080, 1920}, {100, 100});
    coreimage::CIContext().render(picture.transformed(coreimage::CGAffineTransform::scale(fit.width / 1080, fit.height / 1920)),
        expected->rasterSurface(), {-fit.x, -fit.y, 100, 100});

    Fixture f;
    f.view->renderImage(picture);
    f.settle();
    const auto shot = f.window->snapshot();
    int differing = 0, banded = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const std::uint8_t* want = expected->bytes() + static_cast<std::size_t>(y) * expected->bytesPerRow() + 4 * x;
            const auto got = shot->pixelAt(x, y);
            // The window paints the frame over black: a band left transparent shows black.
            differing += got.b != want[0] || got.g != want[1] || got.r != want[2];
            banded += want[3] == 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(banded, 100 * 30) << "the picture is narrower than the view: bands to either side";
}

TEST(MetalImageViewTests, ACancelledRenderIsNeverShownAndAViewGoneMidRenderHarmsNothing)
{
    Fixture f;
    f.view->renderQueue()->suspend();
    f.view->renderImage(solid(100, 100, kRed));
    f.view->renderImage(solid(100, 100, kBlue));
    f.view->cancelPendingImages();
    EXPECT_FALSE(f.view->hasWaitingImage()) << "the waiting picture goes with the cancel";
    f.view->renderQueue()->resume();
    f.settle();
    EXPECT_EQ(f.view->presentedFrameCount(), 0u);
    EXPECT_EQ(f.colourAt(50, 50), '0');
    EXPECT_FALSE(f.view->isRendering());

    // The drawable came back: the next picture is drawn as usual.
    f.view->renderImage(solid(100, 100, kBlue));
    f.settle();
    EXPECT_EQ(f.colourAt(50, 50), 'b');

    // A view let go while its queue renders waits for that render; the reply finds nobody.
    std::weak_ptr<MetalImageView> gone = f.view;
    f.view->renderImage(solid(100, 100, kRed));
    f.view->removeFromSuperview();
    f.view.reset();
    EXPECT_TRUE(gone.expired());
    testing_support::pumpEvents();
    EXPECT_NE(f.colourAt(50, 50), 'r') << "nothing of the view is left in the window";
}
