/*
 * Checks what CIContext produces: PNG data decoded back with libpng, with its embedded ICC profile
 * opened through Little CMS; pixels rendered into a caller's strided surface; scratch allocation
 * and cached result counters across repeated renders; and renders of one image from several
 * threads. The helpers read a PNG from an in-memory vector through a custom libpng read callback,
 * build the multiply-composited tint the way the engine asks for it, and pull big-endian 16-bit
 * samples out of decoded rows. Pixels come from the fixtures' BGRA buffers, so channel 0 of a BGRA
 * value is blue, while PNG rows are in RGBA order.
 */
#include <gtest/gtest.h>

#include <lcms2.h>
#include <png.h>

#include <cstring>
#include <thread>

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/Fixtures.h"
#include "platform/uikit/UIImage.h"

using namespace coreimage;
using namespace coreimage::testing;

namespace {

// Holds the header fields, the iCCP chunk's name and bytes, and each row's raw bytes at
// png_get_rowbytes long. The name and bytes stay empty when the PNG carries no profile.
struct DecodedPng {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    std::string profileName;
    std::vector<std::uint8_t> profile;
    std::vector<std::vector<std::uint8_t>> rows;
};

// Read cursor for readFromVector. `data` is borrowed and must outlive the decode.
struct Reader {
    const std::vector<std::uint8_t>* data;
    std::size_t at = 0;
};

void readFromVector(png_structp png, png_bytep out, png_size_t length)
{
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // A read past the end raises a libpng error. That longjmps back to the setjmp in decode
    // instead of copying out of bounds.
    if (r->at + length > r->data->size())
        png_error(png, "short");
    std::memcpy(out, r->data->data() + r->at, length);
    r->at += length;
}

DecodedPng decode(const std::vector<std::uint8_t>& data)
{
    DecodedPng result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader {&data};
    // Any libpng failure after this point lands here. The structs are freed, the test is marked
    // failed but keeps running, and an empty result with zero width and height is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "not a readable PNG";
        return {};
    }
    png_set_read_fn(png, &reader, readFromVector);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    result.colorType = png_get_color_type(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    // The profile bytes belong to libpng's info struct, which is destroyed below, so they are
    // copied out.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) {
        result.profileName = name;
        result.profile.assign(profile, profile + length);
    }
    // One buffer per row. For 16-bit RGBA that is width × 8 bytes, so 16 for the 2-pixel image
    // below.
    result.rows.assign(result.height, std::vector<std::uint8_t>(png_get_rowbytes(png, info)));
    std::vector<png_bytep> pointers;
    for (auto& row : result.rows)
        pointers.push_back(row.data());
    // png_read_image fills the rows through an array of row pointers, so `pointers` must stay
    // alive until it returns.
    png_read_image(png, pointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

// The image tinted by the background, through the named filter as the engine asks for it.
CIImage multiplied(const CIImage& image, const CIImage& background)
{
    auto filter = CIFilter::named("CIMultiplyCompositing");
    filter->setValue(image, kCIInputImageKey);
    filter->setValue(background, kCIInputBackgroundImageKey);
    return filter->outputImage().value();
}

CGColorSpace displayP3() { return CGColorSpace::named("kCGColorSpaceDisplayP3").value(); }

// Reads one 16-bit sample at 4 channels × 2 bytes = 8 bytes a pixel, most significant byte first
// as PNG stores it. Pixel 1, channel 3 starts at byte 14.
unsigned sample16(const DecodedPng& png, int x, int y, int channel)
{
    const auto& row = png.rows[static_cast<std::size_t>(y)];
    std::size_t at = static_cast<std::size_t>(x * 8 + channel * 2);
    return row[at] << 8 | row[at + 1];
}

} // namespace

TEST(CIContextTests, PngIsSixteenBitRgbaTaggedDisplayP3)
{
    // 2 × 1: left opaque orange, right red at half opacity (premultiplied 128 of 128).
    auto buffer = makeBuffer(2, 1, [](int x, int) { return x == 0 ? BGRA {10, 120, 250, 255} : BGRA {0, 0, 128, 128}; });
    CIContext context;
    // Asks for half-float RGBA in Display P3. The PNG is expected to hold 16-bit integer samples
    // with the P3 profile embedded.
    auto data = context.pngRepresentation(CIImage(buffer), CIFormat::kCIFormatRGBAh, displayP3());
    ASSERT_TRUE(data);
    DecodedPng png = decode(*data);
    EXPECT_EQ(png.width, 2u);
    EXPECT_EQ(png.height, 1u);
    EXPECT_EQ(png.bitDepth, 16);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(png.profileName, "Display P3");

    // The embedded profile is an RGB display profile with P3's red primary.
    cmsHPROFILE profile = cmsOpenProfileFromMem(png.profile.data(), static_cast<cmsUInt32Number>(png.profile.size()));
    ASSERT_TRUE(profile);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
    auto* red = static_cast<cmsCIEXYZ*>(cmsReadTag(profile, cmsSigRedColorantTag));
    ASSERT_TRUE(red);
    cmsCIExyY redxy;
    cmsXYZ2xyY(&redxy, red); // adapted to D50 in the tag, so only roughly P3's 0.680
    EXPECT_NEAR(redxy.x, 0.68, 0.03);
    char description[64] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof description);
    EXPECT_STREQ(description, "Display P3");
    cmsCloseProfile(profile);

    // Colour management off: 8-bit v becomes v·257; alpha is straight.
    EXPECT_EQ(sample16(png, 0, 0, 0), 250u * 257);
    EXPECT_EQ(sample16(png, 0, 0, 1), 120u * 257);
    EXPECT_EQ(sample16(png, 0, 0, 2), 10u * 257);
    // 255 × 257 = 65535, full opacity.
    EXPECT_EQ(sample16(png, 0, 0, 3), 255u * 257);
    EXPECT_EQ(sample16(png, 1, 0, 0), 255u * 257) << "128 of 128 is full red";
    EXPECT_EQ(sample16(png, 1, 0, 3), 128u * 257);
}

TEST(CIContextTests, PngOfTheExtentOnlyAndNothingForInfiniteImages)
{
    CIContext context;
    // The image is moved to (5, 7). The PNG must cover only its 3 × 2 extent, and device RGB
    // embeds no profile.
    CIImage moved = CIImage(solidBuffer(3, 2, kBlue)).transformed(CGAffineTransform::translation(5, 7));
    auto data = context.pngRepresentation(moved, CIFormat::kCIFormatRGBA8, CGColorSpace::deviceRGB());
    ASSERT_TRUE(data);
    DecodedPng png = decode(*data);
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_TRUE(png.profile.empty());
    // Byte 2 of the first pixel is the blue sample in RGBA order.
    EXPECT_EQ(png.rows[0][2], 255) << "blue";
    // A constant colour has an infinite extent and an empty image has none, so neither yields PNG
    // data.
    EXPECT_FALSE(context.pngRepresentation(CIImage(CIColor {1, 0, 0, 1}), CIFormat::kCIFormatRGBAh, displayP3()));
    EXPECT_FALSE(context.pngRepresentation(CIImage {}, CIFormat::kCIFormatRGBAh, displayP3()));
}

TEST(CIContextTests, RendersBoundsIntoACallersSurface)
{
    auto buffer = makeBuffer(4, 4, [](int x, int y) { return BGRA {std::uint8_t(x), std::uint8_t(y), 0, 255}; });
    std::vector<std::uint8_t> surface(3 * 12, 0xEE); // 2 × 3 pixels, 12 bytes a row (4 of padding)
    CIContext context;
    // Renders only the rect x 1–2, y 1–3 into a 2 × 3 surface with a 12-byte stride. Source pixel
    // (x, y) has blue x and green y.
    context.render(CIImage(buffer), CIRasterSurface {surface.data(), 12, 2, 3}, CGRect {1, 1, 2, 3});
    // The surface's top row is image row y = 3, its bottom row y = 1.
    EXPECT_EQ(surface[0], 1);
    EXPECT_EQ(surface[1], 3);
    // Surface row 2 is image row 1. Its second pixel, at byte 24 + 4, is image (2, 1), so it has
    // blue 2 and green 1.
    EXPECT_EQ(surface[2 * 12 + 4], 2);
    EXPECT_EQ(surface[2 * 12 + 5], 1);
    // Bytes 8–11 of each row lie beyond the 2 × 4 bytes of pixels.
    EXPECT_EQ(surface[8], 0xEE) << "padding untouched";
}

TEST(CIContextTests, WarmedUpFramesAllocateNoScratchAndReuseConstantResults)
{
    // The picture-in-picture shape: a camera frame scaled into a window, masked by a scaled asset
    // mask, with a tinted, scaled frame over it, over a second camera frame.
    std::vector<std::uint8_t> maskPixels(64 * 64 * 4, 255);
    CIImage mask(uikit::UIImage::make(64, 64, 1, maskPixels));
    CIImage frameArt(uikit::UIImage::make(64, 64, 1, maskPixels));
    CIContext context;
    auto compose = [&](const corevideo::CVPixelBufferRef& main, const corevideo::CVPixelBufferRef& small) {
        // 0.35 of the 120 × 200 frame is 42 × 70, cropped to a 42 × 42 window. The 64-pixel mask
        // and frame art are scaled by 42 / 64 to the same size.
        CIImage window = filters::lanczosScale(CIImage(small), 0.35).cropped({0, 0, 42, 42});
        CIImage scaledMask = filters::lanczosScale(mask, 42.0 / 64);
        CIImage tinted = multiplied(CIImage(CIColor {0, 0, 0, 0.6}), frameArt);
        CIImage scaledFrame = filters::lanczosScale(tinted, 42.0 / 64);
        CIImage overlay = scaledFrame.composited(filters::blendWithMask(window, scaledMask));
        return overlay.transformed(CGAffineTransform::translation(10, 20)).composited(CIImage(main));
    };
    auto out = corevideo::CVPixelBuffer::create(120, 200);
    context.render(compose(solidBuffer(120, 200, kBlue), solidBuffer(120, 200, kRed)), *out);
    // These counts are taken after the first render, which builds the scratch buffers and caches
    // the results that depend only on the asset images.
    std::size_t warm = context.scratchAllocationCount();
    std::size_t cached = context.cachedResultCount();
    EXPECT_GT(cached, 0u);
    // Later frames change the camera contents but keep the graph's shape, so neither count may
    // grow.
    for (int i = 0; i < 3; ++i)
        context.render(compose(solidBuffer(120, 200, kGreen), solidBuffer(120, 200, kWhite)), *out);
    EXPECT_EQ(context.scratchAllocationCount(), warm);
    EXPECT_EQ(context.cachedResultCount(), cached);
    // Inside the window: white, darkened by nothing (the frame art is opaque and 60 % black).
    EXPECT_EQ(pixelAt(*out, 30, 40), (BGRA {102, 102, 102, 255}));
    // x = 5 lies left of the overlay, which starts at x = 10, so the main frame shows there.
    EXPECT_EQ(pixelAt(*out, 5, 5), kGreen);
}

TEST(CIContextTests, RendersFromSeveralThreadsAtOnce)
{
    CIContext context;
    // 200 × 100 halved is 100 × 50, the size of each thread's output, so (50, 25) is inside it.
    CIImage image = filters::lanczosScale(CIImage(solidBuffer(200, 100, kRed)), 0.5);
    std::vector<std::thread> threads;
    // The counter is atomic because all four threads may count a wrong pixel at once. The threads
    // share the context and the image, but each renders into its own buffer.
    std::atomic<int> wrong {0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            auto out = corevideo::CVPixelBuffer::create(100, 50);
            for (int i = 0; i < 20; ++i) {
                context.render(image, *out);
                if (pixelAt(*out, 50, 25) != kRed)
                    ++wrong;
            }
        });
    // The threads are joined before `wrong` is read, so every thread's 20 renders are counted.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}
