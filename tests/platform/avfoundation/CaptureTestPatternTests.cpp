#include "platform/avfoundation/CaptureTestPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/ManualRunLoop.h"
#include "tests/platform/avfoundation/CaptureFixture.h"

using namespace avfoundation;
using capture_testing::Rig;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::shared_ptr<corevideo::CVPixelBuffer> render(const SyntheticFrame& frame)
{
    auto buffer = corevideo::CVPixelBuffer::create(kWidth, kHeight);
    renderSyntheticFrame(*buffer, PictureTransform{kWidth, kHeight}, frame);
    return buffer;
}

std::uint32_t pixel(const corevideo::CVPixelBuffer& buffer, int x, int y)
{
    return reinterpret_cast<const std::uint32_t*>(buffer.row(y))[x];
}

// The code row and the frame number lie over the scene and neither zoom nor light up; a number of
// up to two digits of a 240-pixel-high picture lies on its side in the middle of the sensor
// picture, 60 by 70 pixels.
bool inOverlay(int x, int y)
{
    return y < 2 || (x >= 130 && x < 190 && y >= 85 && y < 155);
}

double brightness(std::uint32_t p) { return (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3.0; }

double meanBrightness(const corevideo::CVPixelBuffer& buffer, bool sceneOnly)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
            if (!sceneOnly || !inOverlay(x, y)) {
                sum += brightness(pixel(buffer, x, y));
                ++count;
            }
    return sum / count;
}

// The share of scene pixels of `zoomed` that show the unzoomed picture's pixel at the scene point
// they stand for under `factor`.
double shareShowingCentreEnlarged(const corevideo::CVPixelBuffer& unzoomed, const corevideo::CVPixelBuffer& zoomed, double factor)
{
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;
    int same = 0, count = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int sx = static_cast<int>(std::floor(cx + (x + 0.5 - cx) / factor));
            int sy = static_cast<int>(std::floor(cy + (y + 0.5 - cy) / factor));
            if (inOverlay(x, y) || inOverlay(sx, sy))
                continue;
            ++count;
            same += pixel(zoomed, x, y) == pixel(unzoomed, sx, sy);
        }
    }
    return double(same) / count;
}

bool isWhite(std::uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; }

// Reads the seven-segment number of a picture as a person would, upright: the white digits are
// the runs of columns with white in them (away from the edges, where the code row lies), each a
// cell half as wide as the digits are high, ending where its run ends ("1" fills only its right
// stroke), and each segment is read at its middle.
std::string readUprightNumber(const corevideo::CVPixelBuffer& image)
{
    const int margin = 4;
    int top = image.height(), bottom = -1;
    std::vector<bool> column(static_cast<std::size_t>(image.width()));
    for (int y = margin; y < image.height() - margin; ++y)
        for (int x = margin; x < image.width() - margin; ++x)
            if (isWhite(pixel(image, x, y))) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                column[static_cast<std::size_t>(x)] = true;
            }
    const int h = bottom + 1 - top, w = h / 2, s = std::max(2, h / 8);
    if (h < 16)
        return "";
    // a top, b top right, c bottom right, d bottom, e bottom left, f top left, g middle
    const int segmentX[7] = {w / 2, w - s / 2 - 1, w - s / 2 - 1, w / 2, s / 2, s / 2, w / 2};
    const int segmentY[7] = {s / 2, h / 4, 3 * h / 4, h - s / 2 - 1, 3 * h / 4, h / 4, h / 2};
    const std::uint8_t segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    std::string number;
    for (int x = 0; x < image.width(); ++x) {
        if (!column[static_cast<std::size_t>(x)] || (x + 1 < image.width() && column[static_cast<std::size_t>(x + 1)]))
            continue; // not the last column of a run
        int left = x + 1 - w;
        std::uint8_t bits = 0;
        for (int i = 0; i < 7; ++i)
            if (left + segmentX[i] >= 0 && isWhite(pixel(image, left + segmentX[i], top + segmentY[i])))
                bits |= static_cast<std::uint8_t>(1 << i);
        auto digit = std::find(std::begin(segments), std::end(segments), bits);
        number += digit == std::end(segments) ? '?' : static_cast<char>('0' + (digit - segments));
    }
    return number;
}

} // namespace

// A phone held upright films upright digits lying on their side on its sensor; the portrait
// connection turns them back, so they read upright in the movie, in order, left to right.
TEST(CaptureTestPatternTests, PortraitPicturesShowTheFrameNumberUpright)
{
    for (std::uint32_t number : {7u, 12u, 305u, 4096u}) {
        SCOPED_TRACE(number);
        const SyntheticFrame frame{number, 1, 1.0, false};
        PictureTransform portrait{kWidth, kHeight, AVCaptureVideoOrientation::portrait, false};
        auto turned = corevideo::CVPixelBuffer::create(portrait.outputWidth(), portrait.outputHeight());
        renderSyntheticFrame(*turned, portrait, frame);
        EXPECT_EQ(readUprightNumber(*turned), std::to_string(number));
        // The sensor picture itself shows them on their side, and so would any other turn.
        EXPECT_NE(readUprightNumber(*render(frame)), std::to_string(number));
        auto code = readFrameCode(*turned);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->frameNumber, number);
    }
}

TEST(CaptureTestPatternTests, EveryOrientationDeliversTheSamePictureTurned)
{
    const SyntheticFrame frame{11, 0, 1.0, false};
    auto landscape = render(frame);
    // The scene covers the whole picture: pure black appears only in the code row.
    for (int y = 1; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_NE(pixel(*landscape, x, y), 0xFF000000u) << x << "," << y;
    for (auto orientation : {AVCaptureVideoOrientation::portrait, AVCaptureVideoOrientation::landscapeLeft,
             AVCaptureVideoOrientation::portraitUpsideDown, AVCaptureVideoOrientation::landscapeRight}) {
        for (bool mirrored : {false, true}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(orientation) << (mirrored ? " mirrored" : ""));
            PictureTransform t {kWidth, kHeight, orientation, mirrored};
            auto turned = corevideo::CVPixelBuffer::create(t.outputWidth(), t.outputHeight());
            renderSyntheticFrame(*turned, t, frame);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    int ox = 0, oy = 0;
                    t.map(x, y, ox, oy);
                    ASSERT_EQ(pixel(*turned, ox, oy), pixel(*landscape, x, y)) << x << "," << y;
                }
        }
    }
}

TEST(CaptureTestPatternTests, ZoomShowsTheCentreOfTheSceneEnlarged)
{
    SyntheticFrame frame{7, 1, 1.0, true};
    auto unzoomed = render(frame);
    for (double factor : {2.0, 3.5}) {
        SCOPED_TRACE(factor);
        frame.zoomFactor = factor;
        auto zoomed = render(frame);
        EXPECT_GT(shareShowingCentreEnlarged(*unzoomed, *zoomed, factor), 0.97);
        // Not the same picture with a few changes: most pixels differ from the unzoomed ones.
        EXPECT_LT(shareShowingCentreEnlarged(*unzoomed, *zoomed, 1.0), 0.5);
        auto code = readFrameCode(*zoomed);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->frameNumber, 7u);
    }
}

TEST(CaptureTestPatternTests, FactorsBelowOneOrNotANumberShowTheWholeScene)
{
    SyntheticFrame frame{3, 2, 1.0, true};
    auto unzoomed = render(frame);
    for (double factor : {0.5, std::numeric_limits<double>::quiet_NaN()}) {
        frame.zoomFactor = factor;
        auto other = render(frame);
        EXPECT_DOUBLE_EQ(shareShowingCentreEnlarged(*unzoomed, *other, 1.0), 1.0);
    }
}

TEST(CaptureTestPatternTests, TorchLightsTheSceneAndLeavesTheCodeReadable)
{
    SyntheticFrame frame{42, 3, 1.0, true};
    auto dark = render(frame);
    frame.torchOn = true;
    auto lit = render(frame);
    double before = meanBrightness(*dark, true), after = meanBrightness(*lit, true);
    EXPECT_GT(after, before + 40) << before << " → " << after;
    // Every scene pixel is at least as bright, none darker.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!inOverlay(x, y)) {
                ASSERT_GE(brightness(pixel(*lit, x, y)), brightness(pixel(*dark, x, y))) << x << "," << y;
            }
        }
    }
    auto code = readFrameCode(*lit);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->frameNumber, 42u);
    EXPECT_EQ(code->cameraIndex, 3);
}

// The session draws what the device is set to: its torch and its zoom factor.
TEST(CaptureTestPatternTests, SessionPicturesFollowTheBackCamerasTorchAndZoom)
{
    foundation::ManualRunLoop loop;
    Rig rig;
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    rig.session->startRunning();
    auto next = [&] {
        loop.advance(1.0 / 30);
        EXPECT_EQ(rig.session->pumpVideo(rig.back), 1);
        rig.drain();
        return rig.recorder->from(rig.backVideo).back().buffer->imageBuffer();
    };
    auto plain = next();
    ASSERT_TRUE(rig.back->lockForConfiguration());
    rig.back->setTorchMode(AVCaptureTorchMode::on);
    auto torch = next();
    EXPECT_GT(meanBrightness(*torch, false), meanBrightness(*plain, false) + 30);

    rig.back->setTorchMode(AVCaptureTorchMode::off);
    rig.back->setVideoZoomFactor(4.0);
    rig.back->unlockForConfiguration();
    auto zoomed = next();
    // Zoomed in four times, the fixed square around the centre (half the sensor's height across)
    // is out of the picture and the blocks are four times as large, so far fewer colour changes
    // meet a line through the middle.
    auto changesAlongMiddle = [](const corevideo::CVPixelBuffer& image) {
        int changes = 0;
        int y = image.height() / 4; // above the digits
        for (int x = 1; x < image.width(); ++x)
            changes += pixel(image, x, y) != pixel(image, x - 1, y);
        return changes;
    };
    EXPECT_LT(changesAlongMiddle(*zoomed) * 2, changesAlongMiddle(*plain));
    rig.session->stopRunning();
}
