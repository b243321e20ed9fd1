/*
 * Implements the context's two render paths and its PNG encoder on top of the detail renderer.
 * Each render call builds an integer region in image coordinates and a Raster over the destination
 * memory, then passes both, with the shared RenderResources, to renderNode. The PNG path renders
 * the extent into a temporary premultiplied BGRA buffer, converts it to straight RGBA at 8 or 16
 * bits, and streams it through libpng into a vector with a colour-space tag. libpng's warnings and
 * errors go to the log, and an error long-jumps back to the setjmp in pngRepresentation, which
 * then returns nothing.
 */
#include "platform/coreimage/CIContext.h"

#include <lcms2.h>
#include <png.h>

#include <algorithm>
#include <cmath>

#include "platform/coreimage/detail/Render.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/PrintableText.h"

namespace coreimage {

using namespace detail;

// Searches the three known spaces, Display P3 included even though it has no public maker; an
// unknown name gives nullopt.
std::optional<CGColorSpace> CGColorSpace::named(const std::string& name)
{
    for (const auto& space : {displayP3(), deviceRGB(), sRGB()})
        if (space.name == name)
            return space;
    return std::nullopt;
}

// The resources sit behind a unique_ptr to a forward-declared type, so the defaulted destructor
// below has to be defined here, where RenderResources is complete.
CIContext::CIContext() : m_resources(std::make_unique<RenderResources>()) { }

CIContext::~CIContext() = default;

void CIContext::render(const CIImage& image, corevideo::CVPixelBuffer& buffer)
{
    // The region is the buffer's full size anchored at the image origin (0, 0), whatever the
    // image's extent.
    IRect region {0, 0, buffer.width(), buffer.height()};
    Raster dst {buffer.baseAddress(), static_cast<std::ptrdiff_t>(buffer.bytesPerRow()), buffer.width(), buffer.height()};
    renderNode(*m_resources, *image.node(), region, dst);
}

void CIContext::render(const CIImage& image, const CIRasterSurface& surface, const CGRect& bounds)
{
    // A null surface, a non-positive size, or rows too short for width pixels of 4 bytes each
    // leave the surface untouched.
    if (!surface.data || surface.width <= 0 || surface.height <= 0 || surface.bytesPerRow < static_cast<std::size_t>(surface.width) * 4)
        return;
    IRect b = pixelRect(bounds);
    if (b.empty())
        return;
    // The bounds' lower-left corner sits at the surface's bottom-left pixel; what does not fit is cut.
    int w = std::min(b.w, surface.width), h = std::min(b.h, surface.height);
    // The region keeps the bounds' origin but is cut to the surface size; for example, bounds of
    // 300 × 200 on a 256 × 256 surface give a region 256 wide and 200 high.
    IRect region {b.x, b.y, w, h};
    // The surface's first row is its top, so the bottom h rows begin (height − h) rows in; with
    // height 256 and h 200 that skips 56 rows.
    std::uint8_t* bottomRows = surface.data + static_cast<std::size_t>(surface.height - h) * surface.bytesPerRow;
    Raster dst {bottomRows, static_cast<std::ptrdiff_t>(surface.bytesPerRow), w, h};
    renderNode(*m_resources, *image.node(), region, dst);
}

namespace {

// The ICC profile written for Display P3 (D65, P3 primaries, the sRGB curve).
const std::vector<std::uint8_t>& displayP3Profile()
{
    // Built once on first use; C++ runs this initializer a single time even with concurrent
    // callers. Any lcms failure leaves the vector empty, and the caller then embeds no profile.
    static const std::vector<std::uint8_t> profile = [] {
        std::vector<std::uint8_t> bytes;
        cmsCIExyY whitePoint {0.3127, 0.3290, 1.0};
        cmsCIExyYTRIPLE primaries {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
        // lcms parametric type 4 parameters: the gamma first, then the four coefficients of the
        // piecewise curve, with the linear segment below the last value.
        const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
        if (!curve)
            return bytes;
        // One curve serves all three channels, and it is freed right after profile creation and
        // before either exit, so no path keeps it.
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE handle = cmsCreateRGBProfile(&whitePoint, &primaries, curves);
        cmsFreeToneCurve(curve);
        if (!handle)
            return bytes;
        if (cmsMLU* description = cmsMLUalloc(nullptr, 1)) {
            cmsMLUsetASCII(description, "en", "US", "Display P3");
            cmsWriteTag(handle, cmsSigProfileDescriptionTag, description);
            cmsMLUfree(description);
        }
        // Two-pass save: the first call, given a null buffer, only reports the size, and the
        // second fills the resized vector. A failed second pass clears it so that no partial
        // profile is embedded.
        cmsUInt32Number size = 0;
        if (cmsSaveProfileToMem(handle, nullptr, &size) && size > 0) {
            bytes.resize(size);
            if (!cmsSaveProfileToMem(handle, bytes.data(), &size))
                bytes.clear();
        }
        cmsCloseProfile(handle);
        return bytes;
    }();
    return profile;
}

// libpng's write callback: the io pointer is the vector passed to png_set_write_fn, and each chunk
// of output is appended to it.
void appendToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes to memory, so a flush has nothing to do.
void flushNothing(png_structp) { }

// libpng's messages go to the log, and through it to the console's writer; libpng's own handlers
// would print them on standard error from the encoding thread.
const foundation::OSLog& pngLog()
{
    // Never destroyed, so a libpng message that arrives late in shutdown still has a log to go to.
    static const foundation::NoDestructor<foundation::OSLog> log("coreimage", "CIContext");
    return *log;
}

void logPngMessage(foundation::OSLogType type, png_const_charp message)
{
    // A null message is logged as empty text, and the text passes through printableText with a
    // limit of 512.
    foundation::writeLog(pngLog(), type, "libpng: " + foundation::printableText(message ? message : "", 512));
}

void onPngWarning(png_structp, png_const_charp message)
{
    logPngMessage(foundation::OSLogType::default_, message);
}

// The error still ends the encoding by libpng's long jump; nothing of ours is alive in this frame
// when it jumps.
[[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    logPngMessage(foundation::OSLogType::error, message);
    // Control returns to the setjmp in pngRepresentation, which destroys the write structures and
    // returns nothing.
    png_longjmp(png, 1);
}

} // namespace

std::optional<std::vector<std::uint8_t>> CIContext::pngRepresentation(const CIImage& image, CIFormat format,
    const CGColorSpace& colorSpace, const std::map<std::string, std::string>&)
{
    CGRect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite())
        return std::nullopt;
    IRect region = pixelRect(extent);
    // Refuses more than 2^28 pixels, which is 1 GiB of BGRA. The product is taken in long long so
    // that large widths and heights cannot overflow int.
    if (region.empty() || static_cast<long long>(region.w) * region.h > (1ll << 28))
        return std::nullopt;

    std::size_t stride = static_cast<std::size_t>(region.w) * 4;
    // Tightly packed at w·4 bytes per row, so stride and Raster stride agree.
    std::vector<std::uint8_t> bgra(stride * static_cast<std::size_t>(region.h));
    renderNode(*m_resources, *image.node(), region, Raster {bgra.data(), static_cast<std::ptrdiff_t>(stride), region.w, region.h});

    const bool sixteen = format == CIFormat::kCIFormatRGBA16 || format == CIFormat::kCIFormatRGBAh;
    const int bytesPerSample = sixteen ? 2 : 1;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(region.w) * 4 * bytesPerSample * static_cast<std::size_t>(region.h));
    std::size_t outStride = static_cast<std::size_t>(region.w) * 4 * bytesPerSample;
    for (int y = 0; y < region.h; ++y) {
        const std::uint8_t* in = bgra.data() + y * stride;
        std::uint8_t* out = rows.data() + y * outStride;
        for (int x = 0; x < region.w; ++x, in += 4) {
            unsigned a = in[3];
            // PNG keeps straight alpha.
            auto straight = [&](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
            // Reorders BGRA to RGBA: in[2] is red and in[0] is blue.
            unsigned rgba[4] = {straight(in[2]), straight(in[1]), straight(in[0]), a};
            for (int ch = 0; ch < 4; ++ch) {
                if (sixteen) {
                    // Multiplying by 257 maps 0…255 exactly onto 0…65535 (255·257 = 65535); for
                    // example, 128 becomes 32896, written as the bytes 0x80 0x80.
                    unsigned v = rgba[ch] * 257; // big-endian, as PNG stores it
                    *out++ = static_cast<std::uint8_t>(v >> 8);
                    *out++ = static_cast<std::uint8_t>(v & 0xFF);
                } else {
                    *out++ = static_cast<std::uint8_t>(rgba[ch]);
                }
            }
        }
    }

    std::vector<std::uint8_t> encoded;
    // Registering our handlers here keeps libpng from printing on its own.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    // Everything the encoder reads is built before setjmp, and no local is changed between setjmp
    // and a possible jump, so the values are determinate where the jump lands.
    std::vector<png_bytep> rowPointers(static_cast<std::size_t>(region.h));
    for (int y = 0; y < region.h; ++y)
        rowPointers[static_cast<std::size_t>(y)] = rows.data() + y * outStride;
    // From here on, any libpng error comes back here with a nonzero result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(png, &encoded, appendToVector, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(region.w), static_cast<png_uint_32>(region.h), sixteen ? 16 : 8,
        PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Only Display P3 and sRGB are tagged; any other space, device RGB among them, is written
    // without a colour chunk.
    if (colorSpace == CGColorSpace::displayP3()) {
        const auto& profile = displayP3Profile();
        if (!profile.empty())
            png_set_iCCP(png, info, "Display P3", PNG_COMPRESSION_TYPE_BASE, profile.data(), static_cast<png_uint_32>(profile.size()));
    } else if (colorSpace == CGColorSpace::sRGB()) {
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    }
    // zlib level 3 on its 0–9 scale.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_write_image(png, rowPointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return encoded;
}

std::size_t CIContext::scratchAllocationCount() const
{
    // Both counters read straight from the shared resources.
    return m_resources->scratchAllocations();
}

std::size_t CIContext::cachedResultCount() const
{
    return m_resources->cachedResults();
}

} // namespace coreimage
