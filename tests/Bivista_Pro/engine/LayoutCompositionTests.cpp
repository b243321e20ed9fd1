#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Bivista_Pro/engine/LayoutComposition.h"
#include "platform/avfoundation/CaptureTestPattern.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/Fixtures.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"

using namespace bivista;
using namespace coreimage::testing;
using coreimage::CGRect;

namespace {

std::shared_ptr<foundation::UserDefaults> freshDefaults()
{
    static int domains = 0;
    return foundation::UserDefaults::openForTesting("composition-tests-" + std::to_string(++domains));
}

struct Fixture {
    std::shared_ptr<foundation::UserDefaults> defaults = freshDefaults();
    LayoutManager manager {defaults};
    LayoutComposition composition {manager};

    Fixture(LayoutMode layout, LayoutSwitch order, PipPosition position = PipPosition::topRight)
    {
        manager.setLayout(layout);
        manager.setLayoutSwitch(order);
        manager.setPipPosition(position);
    }
};

corevideo::CVPixelBufferRef render(const CIImage& image, int width, int height)
{
    coreimage::CIContext context;
    auto out = corevideo::CVPixelBuffer::create(width, height);
    context.render(image, *out);
    return out;
}

// Rows tell where they came from: blue is the camera (1 back, 2 front), green the row.
corevideo::CVPixelBufferRef rowBuffer(std::uint8_t camera, int width, int height)
{
    return makeBuffer(width, height, [=](int, int y) { return BGRA {camera, std::uint8_t(y), 0, 255}; });
}

// The front camera's test picture: green in the lower part, red in the middle, blue on top.
corevideo::CVPixelBufferRef thirdsBuffer(int width, int height)
{
    return makeBuffer(width, height, [=](int, int y) { return y < height * 5 / 16 ? kGreen : y >= height * 11 / 16 ? kBlue : kRed; });
}

// The smallest rectangle holding every pixel that differs from `background`.
CGRect changedPixels(const corevideo::CVPixelBuffer& buffer, BGRA background)
{
    int x0 = buffer.width(), y0 = buffer.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
            if (pixelAt(buffer, x, y) != background) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return CGRect::null();
    return {double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

// The margins are fixed once per process; CTest gives every test its own process. Run by hand in
// one process, a test that needs another scale than the first one set is skipped.
bool claimMarginsForThisProcess(const char* scale)
{
    static std::string claimed;
    if (!claimed.empty())
        return claimed == scale;
    claimed = scale;
    setenv("BIVISTA_SCREENSCALE", scale, 1);
    return true;
}

#define NEEDS_SCREEN_SCALE(scale)                                                                    \
    if (!claimMarginsForThisProcess(scale))                                                          \
    GTEST_SKIP() << "the margins of this process were fixed at another scale; run it on its own"

// Equal within the Lanczos filter's ringing near a colour edge.
bool near(BGRA a, BGRA b, int tolerance = 3)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance)
            return false;
    return true;
}

} // namespace

TEST(LayoutCompositionTests, SideBySideBandsInBothOrders)
{
    struct Case {
        LayoutMode layout;
        LayoutSwitch order;
        int firstRows, firstOffset, secondOffset;
    };
    // Pictures 100 rows high: the band of fraction f starts at (1 − f)·50.
    const Case cases[] = {
        {LayoutMode::sbs2_1, LayoutSwitch::ab, 66, 17, 33},
        {LayoutMode::sbs2_1, LayoutSwitch::ba, 66, 17, 33},
        {LayoutMode::sbs1_2, LayoutSwitch::ab, 34, 33, 17},
        {LayoutMode::sbs1_2, LayoutSwitch::ba, 34, 33, 17},
        {LayoutMode::sbs1_1, LayoutSwitch::ab, 50, 25, 25},
        {LayoutMode::sbs1_1, LayoutSwitch::ba, 50, 25, 25},
    };
    CIImage back(rowBuffer(1, 8, 100));
    CIImage front(rowBuffer(2, 8, 100));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.layout)) + " " + std::string(rawValue(c.order)));
        Fixture f(c.layout, c.order);
        CIImage result = f.composition.composeSideBySide(back, front);
        EXPECT_EQ(result.extent().integral(), (CGRect {0, 0, 8, 100})) << "the size of one picture";
        auto out = render(result, 8, 100);
        std::uint8_t first = c.order == LayoutSwitch::ab ? 1 : 2;
        std::uint8_t second = 3 - first;
        int secondRows = 100 - c.firstRows;
        for (int y = 0; y < 100; ++y) {
            SCOPED_TRACE(y);
            BGRA expected = y >= secondRows ? BGRA {first, std::uint8_t(y - secondRows + c.firstOffset), 0, 255}
                                            : BGRA {second, std::uint8_t(y + c.secondOffset), 0, 255};
            ASSERT_EQ(pixelAt(*out, 0, y), expected);
            ASSERT_EQ(pixelAt(*out, 7, y), expected);
        }
    }
}

TEST(LayoutCompositionTests, PipNoneReturnsTheMainPictureUntouched)
{
    auto back = solidBuffer(36, 64, kBlue);
    auto front = solidBuffer(18, 32, kRed);
    Fixture f(LayoutMode::pipNone, LayoutSwitch::ba);
    CIImage result = f.composition.composePictureInPicture(CIImage(back), CIImage(front));
    EXPECT_EQ(result.pixelBuffer(), front);
    f.manager.setLayoutSwitch(LayoutSwitch::ab);
    EXPECT_EQ(f.composition.composePictureInPicture(CIImage(back), CIImage(front)).pixelBuffer(), back);
}

TEST(LayoutCompositionTests, PipSquareTopRightAtScaleThree)
{
    NEEDS_SCREEN_SCALE("3");
    Fixture f(LayoutMode::pipSquare, LayoutSwitch::ab, PipPosition::topRight);
    CIImage result = f.composition.composePictureInPicture(CIImage(solidBuffer(360, 640, kBlue)), CIImage(thirdsBuffer(180, 320)));
    EXPECT_EQ(result.extent(), (CGRect {0, 0, 360, 640}));
    auto out = render(result, 360, 640);
    // The window: 180 × 320 scaled by 0.35 is 63 × 112, cropped to a centred 63 × 63 square; its
    // right edge 60 pixels from the right, its top 120 below the top.
    EXPECT_EQ(changedPixels(*out, kBlue), (CGRect {237, 457, 63, 63}));
    EXPECT_EQ(pixelAt(*out, 268, 488), kRed) << "the window's centre shows the front picture's";
    EXPECT_TRUE(near(pixelAt(*out, 268, 515), kBlue)) << "the centred square reaches the upper third";
    EXPECT_TRUE(near(pixelAt(*out, 268, 462), kGreen)) << "and the lower third";
    EXPECT_EQ(pixelAt(*out, 237, 457), kBlue) << "the round-square mask hides the corner";
    BGRA rim = pixelAt(*out, 237, 488);
    EXPECT_LT(rim[2], 160) << "the rim is darkened by the tinted frame";
    EXPECT_GT(rim[2], 40);
}

TEST(LayoutCompositionTests, PipRectKeepsTheWholeScaledPicture)
{
    NEEDS_SCREEN_SCALE("3");
    Fixture f(LayoutMode::pipRect, LayoutSwitch::ab, PipPosition::topRight);
    CIImage result = f.composition.composePictureInPicture(CIImage(solidBuffer(360, 640, kBlue)), CIImage(thirdsBuffer(180, 320)));
    auto out = render(result, 360, 640);
    EXPECT_EQ(changedPixels(*out, kBlue), (CGRect {237, 408, 63, 112}));
    EXPECT_TRUE(near(pixelAt(*out, 268, 408 + 105), kBlue)) << "the front's top third";
    EXPECT_TRUE(near(pixelAt(*out, 268, 408 + 6), kGreen)) << "and its bottom";
}

TEST(LayoutCompositionTests, PipBottomLeftAtScaleTwo)
{
    NEEDS_SCREEN_SCALE("2");
    Fixture f(LayoutMode::pipCircle, LayoutSwitch::ba, PipPosition::bottomLeft);
    // With ba the front picture is the main one and the back picture goes into the window.
    CIImage result = f.composition.composePictureInPicture(CIImage(solidBuffer(180, 320, kRed)), CIImage(solidBuffer(360, 640, kGreen)));
    auto out = render(result, 360, 640);
    EXPECT_EQ(changedPixels(*out, kGreen).origin(), (coreimage::CGPoint {40, 80}));
    EXPECT_EQ(pixelAt(*out, 40 + 31, 80 + 31), kRed) << "the window's centre";
    EXPECT_EQ(pixelAt(*out, 40, 80), kGreen) << "the circle leaves the corner out";
}

TEST(LayoutCompositionTests, PipMidIsCentredWhateverTheMargins)
{
    Fixture f(LayoutMode::pipSquare, LayoutSwitch::ab, PipPosition::mid);
    CIImage result = f.composition.composePictureInPicture(CIImage(solidBuffer(361, 641, kBlue)), CIImage(solidBuffer(180, 320, kRed)));
    auto out = render(result, 361, 641);
    EXPECT_EQ(changedPixels(*out, kBlue), (CGRect {149, 289, 63, 63}));
}

TEST(LayoutCompositionTests, OneCompositionFollowsEveryLayoutAndTellsWhereItDiffersFromTheBack)
{
    // The window's mask and frame are kept from frame to frame: a composition used for one layout
    // after another must draw each as a fresh one does, and say truly where it differs from the
    // back picture (only when that is the main picture).
    struct Step {
        LayoutMode layout;
        LayoutSwitch order;
        int frontWidth, frontHeight;
    } steps[] = {
        {LayoutMode::pipSquare, LayoutSwitch::ab, 180, 320},
        {LayoutMode::pipCircle, LayoutSwitch::ab, 180, 320},
        {LayoutMode::pipCircle, LayoutSwitch::ab, 240, 400},
        {LayoutMode::pipRect, LayoutSwitch::ab, 240, 400},
        {LayoutMode::pipSquare, LayoutSwitch::ba, 360, 640},
        {LayoutMode::pipNone, LayoutSwitch::ab, 180, 320},
    };
    Fixture reused(LayoutMode::pipSquare, LayoutSwitch::ab);
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(step.layout) << " " << step.frontWidth);
        reused.manager.setLayout(step.layout);
        reused.manager.setLayoutSwitch(step.order);
        Fixture fresh(step.layout, step.order);
        CIImage back(solidBuffer(360, 640, kBlue)), front(thirdsBuffer(step.frontWidth, step.frontHeight));
        std::optional<CGRect> differs;
        auto out = render(reused.composition.composePictureInPicture(back, front, &differs), 360, 640);
        auto expected = render(fresh.composition.composePictureInPicture(back, front), 360, 640);
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 360; ++x)
                ASSERT_EQ(pixelAt(*out, x, y), pixelAt(*expected, x, y)) << x << "," << y;
        if (step.order == LayoutSwitch::ba) {
            EXPECT_FALSE(differs);
            continue;
        }
        ASSERT_TRUE(differs);
        const CGRect changed = changedPixels(*out, kBlue);
        if (step.layout == LayoutMode::pipNone)
            EXPECT_TRUE(differs->isNull() && changed.isNull());
        else
            EXPECT_EQ(differs->intersection(changed), changed) << "every changed pixel lies in the rectangle";
    }
}

namespace {

// A synthetic camera's portrait picture, as the embedded profile's cameras deliver it: moving
// blocks, a square outline and large digits, all hard edges.
corevideo::CVPixelBufferRef cameraPicture(int camera, std::uint32_t frame, bool mirrored)
{
    const avfoundation::PictureTransform transform {1920, 1080, avfoundation::AVCaptureVideoOrientation::portrait, mirrored};
    auto buffer = corevideo::CVPixelBuffer::create(transform.outputWidth(), transform.outputHeight());
    avfoundation::renderSyntheticFrame(*buffer, transform, {.frameNumber = frame, .cameraIndex = camera});
    return buffer;
}

// The camera screen's preview at the window's default size: a 390 × 844 drawable showing the
// picture fitted and centred (as MetalImageView renders it), its first row the top.
constexpr int kViewWidth = 390, kViewHeight = 844;

struct ViewFit {
    double scale, x, y;
};

ViewFit viewFit(const CGRect& extent)
{
    const double scale = std::min(kViewWidth / extent.width, kViewHeight / extent.height);
    return {scale, (kViewWidth - extent.width * scale) / 2, (kViewHeight - extent.height * scale) / 2};
}

std::vector<std::uint8_t> shownInView(coreimage::CIContext& context, const CIImage& picture)
{
    const ViewFit fit = viewFit(picture.extent());
    std::vector<std::uint8_t> pixels(std::size_t(kViewWidth) * kViewHeight * 4);
    context.render(picture.transformed(coreimage::CGAffineTransform::scale(fit.scale, fit.scale)),
        coreimage::CIRasterSurface {pixels.data(), std::size_t(kViewWidth) * 4, kViewWidth, kViewHeight},
        {-fit.x, -fit.y, double(kViewWidth), double(kViewHeight)});
    return pixels;
}

} // namespace

TEST(LayoutCompositionTests, AComposedPictureShownSmallerIsTheWholeOneSampledDown)
{
    // The preview shows a camera-sized composite in a view a third of its width, and the context
    // composes that smaller picture from reduced parts instead of making the whole one first.
    // Away from the window's edge (or the bands' seam) it must be the whole picture sampled down,
    // to the bit; across it, the same picture within what two ways of scaling the window differ
    // by. And the full-size picture the movies and photos take must come out of the same context,
    // after it made the smaller ones, exactly as a fresh context makes it.
    struct Case {
        LayoutMode layout;
        LayoutSwitch order;
        PipPosition position;
    } cases[] = {
        {LayoutMode::pipSquare, LayoutSwitch::ab, PipPosition::topRight},
        {LayoutMode::pipCircle, LayoutSwitch::ab, PipPosition::bottomLeft},
        {LayoutMode::pipRect, LayoutSwitch::ab, PipPosition::mid},
        {LayoutMode::pipSquare, LayoutSwitch::ba, PipPosition::midRight},
        {LayoutMode::sbs1_1, LayoutSwitch::ab, PipPosition::topRight},
        {LayoutMode::sbs2_1, LayoutSwitch::ba, PipPosition::topRight},
    };
    const CIImage back(cameraPicture(0, 40, false)), front(cameraPicture(1, 41, true));
    coreimage::CIContext shared;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.layout)) + " " + std::string(rawValue(c.order)) + " " + std::string(rawValue(c.position)));
        Fixture f(c.layout, c.order, c.position);
        const bool bands = isSideBySide(c.layout);
        const CIImage composite = bands ? f.composition.composeSideBySide(back, front) : f.composition.composePictureInPicture(back, front);
        // Where the parts meet, in the composite's pixels: the window (placed alike in either
        // order, the pictures being of one size), or the seam between the bands.
        CGRect seam;
        if (bands) {
            const double y = front.extent().height * bandFractions(c.layout).second;
            seam = {0, y, back.extent().width, 0};
        } else {
            Fixture placement(c.layout, LayoutSwitch::ab, c.position);
            std::optional<CGRect> window;
            placement.composition.composePictureInPicture(back, front, &window);
            ASSERT_TRUE(window && !window->isEmpty());
            seam = *window;
        }

        auto whole = render(composite, 1080, 1920);
        coreimage::CIContext fresh;
        const auto expected = shownInView(fresh, CIImage(whole));
        const auto shown = shownInView(shared, composite);

        const ViewFit fit = viewFit(composite.extent());
        // The seam in the view's pixels, two pixels wider on every side (the bilinear footprint
        // and the rounding of the window's size).
        const double left = fit.x + seam.minX() * fit.scale - 2, right = fit.x + seam.maxX() * fit.scale + 2;
        const double bottom = fit.y + seam.minY() * fit.scale - 2, top = fit.y + seam.maxY() * fit.scale + 2;
        long long nearSum = 0, nearCount = 0, nearFar = 0, awayDiffering = 0;
        for (int row = 0; row < kViewHeight; ++row)
            for (int col = 0; col < kViewWidth; ++col) {
                const double x = col + 0.5, y = kViewHeight - row - 0.5;
                const bool nearSeam = x >= left && x <= right && y >= bottom && y <= top;
                const std::size_t at = (std::size_t(row) * kViewWidth + col) * 4;
                for (int ch = 0; ch < 4; ++ch) {
                    const int difference = std::abs(int(shown[at + ch]) - int(expected[at + ch]));
                    if (!nearSeam) {
                        awayDiffering += difference != 0;
                        continue;
                    }
                    nearSum += difference;
                    nearFar += difference > 32;
                    ++nearCount;
                }
            }
        EXPECT_EQ(awayDiffering, 0) << "away from where the parts meet, the same to the bit";
        // The window's hard edges (blocks, digits) give a mean of 1.6 to 2.4 code values and 0.6 to
        // 1.6 % of values more than 32 apart; the window one view pixel off gives 3.4 to 4.5 and
        // 2.7 to 3.8 %.
        ASSERT_GT(nearCount, 0);
        EXPECT_LE(double(nearSum) / double(nearCount), 3.0) << "the mean difference across the window, in code values";
        EXPECT_LE(double(nearFar) / double(nearCount), 0.02) << "values more than 32 apart, a share";

        auto again = corevideo::CVPixelBuffer::create(1080, 1920);
        shared.render(composite, *again);
        for (int row = 0; row < 1920; ++row)
            ASSERT_EQ(std::memcmp(again->row(row), whole->row(row), 1080 * 4), 0) << "the full-size picture, row " << row;
    }
}

TEST(LayoutCompositionTests, MasksAndFramesLoadOnceAndKeepTheirProportions)
{
    auto defaults = freshDefaults();
    LayoutManager manager(defaults);
    int loads = 0;
    LayoutComposition composition(manager, [&](std::string_view name) {
        ++loads;
        return LayoutComposition::loadMainBundleAsset(name);
    });
    CIImage first = composition.roundRectMask();
    composition.roundRectMask();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(first.extent().width * 16, first.extent().height * 9) << "the camera picture's 9:16";
    for (const CIImage* art : {&composition.roundSquareMask(), &composition.roundSquareFrame(), &composition.circleMask(),
             &composition.circleFrame()})
        EXPECT_EQ(art->extent().width, art->extent().height);
    EXPECT_EQ(composition.roundRectFrame().extent(), first.extent());
    EXPECT_EQ(loads, 6);
}

TEST(LayoutCompositionDeathTest, MissingPictureStopsTheProgram)
{
    EXPECT_DEATH(LayoutComposition::loadMainBundleAsset("no-such-mask"), "no-such-mask");
}

TEST(ImageOperationsTests, CropsAndPlacements)
{
    CIImage landscape(solidBuffer(40, 20, kRed));
    EXPECT_EQ(croppedToCenterSquare(landscape).extent(), (CGRect {0, 0, 20, 20}));
    CIImage portrait(solidBuffer(20, 40, kRed));
    EXPECT_EQ(croppedToCenterSquare(portrait).extent(), (CGRect {0, 0, 20, 20}));
    EXPECT_EQ(croppedRelative(portrait, 0.25, 0.5, 0.5, 0.25).extent(), (CGRect {0, 0, 10, 10}));
    EXPECT_EQ(croppedRelativeInPlace(portrait, 0.25, 0.5, 0.5, 0.25).extent(), (CGRect {5, 20, 10, 10}));

    CIImage background(solidBuffer(100, 200, kBlue));
    CIImage small(solidBuffer(10, 20, kRed));
    struct Case {
        PipPosition position;
        double x, y;
    };
    const Case cases[] = {
        {PipPosition::topLeft, 7, 175}, {PipPosition::top, 45, 175}, {PipPosition::topRight, 83, 175},
        {PipPosition::midLeft, 7, 90}, {PipPosition::mid, 45, 90}, {PipPosition::midRight, 83, 90},
        {PipPosition::bottomLeft, 7, 5}, {PipPosition::bottom, 45, 5}, {PipPosition::bottomRight, 83, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.position)));
        EXPECT_EQ(placed(small, c.position, background, 5, 7).extent().origin(), (coreimage::CGPoint {c.x, c.y}));
    }
    EXPECT_EQ(placedAtTopRight(small, background, 5, 7).extent().origin(), (coreimage::CGPoint {83, 175}));
    EXPECT_EQ(placedAtMidRight(small, background, 7).extent().origin(), (coreimage::CGPoint {83, 90}));
    EXPECT_EQ(placedAtMidLeft(small, background, 7).extent().origin(), (coreimage::CGPoint {7, 90}));
    EXPECT_EQ(placedAtTopCenter(small, background, 5).extent().origin(), (coreimage::CGPoint {45, 175}));
    EXPECT_EQ(placedAtBottomCenter(small, background, 5).extent().origin(), (coreimage::CGPoint {45, 5}));
    EXPECT_EQ(movedToOrigin(placedAtMidLeft(small, background, 7)).extent(), small.extent());
    EXPECT_EQ(scaledToWidth(background, small).extent(), (CGRect {0, 0, 10, 20}));
}

TEST(ImageOperationsTests, TintDarkensTheFrameRimOnly)
{
    auto frame = makeBuffer(2, 1, [](int x, int) { return x == 0 ? kWhite : kClear; });
    CIImage tintedFrame = tinted(CIImage(frame), pipFrameTint());
    EXPECT_EQ(tintedFrame.extent(), (CGRect {0, 0, 2, 1}));
    auto out = render(tintedFrame, 2, 1);
    EXPECT_EQ(pixelAt(*out, 0, 0), (BGRA {0, 0, 0, 153}));
    EXPECT_EQ(pixelAt(*out, 1, 0), kClear);
    EXPECT_EQ(pipFrameTint(), (uikit::UIColor {0, 0, 0, double(0.6f)}));
}

TEST(ImageOperationsTests, FaceFollowingSquareCrop)
{
    CIImage portrait(rowBuffer(1, 10, 30));
    // The console line shows every number as a floating-point value ("10.0", not "10").
    struct Case {
        std::vector<CGRect> faces;
        const char* line;
    } cases[] = {
        // Faces span 15…24: y = 15 − (10 − 9)·0.5 = 14.5.
        {{CGRect {2, 15, 3, 4}, CGRect {5, 22, 2, 2}}, "newY=14.5 oldY=10.0 [15.0-24.0]"},
        // No faces: the centred square, and the search bounds as they started.
        {{}, "newY=10.0 oldY=10.0 [99999.0-0.0]"},
        // A face near the top: limited to H − W.
        {{CGRect {0, 28, 1, 2}}, "newY=20.0 oldY=10.0 [28.0-30.0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto capture = testing_support::LogCapture::install();
        CIImage crop = croppedToSquare(portrait, c.faces);
        auto lines = capture->consoleLines();
        capture->uninstall();
        EXPECT_EQ(lines, std::vector<std::string> {c.line});
        EXPECT_EQ(crop.extent(), (CGRect {0, 0, 10, 10}));
    }
    auto out = render(croppedToSquare(portrait, {CGRect {0, 28, 1, 2}}), 10, 10);
    EXPECT_EQ(pixelAt(*out, 0, 9)[1], 29) << "limited to H − W: the top rows";

    // A landscape picture takes the centred square and prints nothing.
    auto capture = testing_support::LogCapture::install();
    EXPECT_EQ(croppedToSquare(CIImage(rowBuffer(1, 30, 10)), {CGRect {2, 2, 3, 3}}).extent(), (CGRect {0, 0, 10, 10}));
    EXPECT_TRUE(capture->consoleLines().empty());
    capture->uninstall();
}

TEST(ImageOperationsTests, WithAlphaAndRotation)
{
    auto out = render(withAlpha(CIImage(solidBuffer(1, 1, kWhite)), 0.5), 1, 1);
    EXPECT_EQ(pixelAt(*out, 0, 0), (BGRA {128, 128, 128, 128}));
    CIImage turned = rotatedAroundCenter(CIImage(solidBuffer(4, 2, kRed)), M_PI / 2);
    EXPECT_EQ(turned.extent(), (CGRect {1, -1, 2, 4}));
}
