/*
 * Builds, decodes and encodes the platform's immutable premultiplied-BGRA bitmaps. PNG data goes
 * through libpng's simplified reader as straight BGRA, is bounded in size, and is premultiplied.
 * It is then handed to make, which checks the dimensions and the buffer length. pngData runs the
 * reverse: it unpremultiplies a copy before libpng writes it. named resolves a bundle asset to a
 * scale variant file and then goes through fromPNGFile and fromPNG. withRenderingMode reuses the
 * pixel buffer through its shared_ptr.
 */
#include "platform/uikit/UIImage.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/PrintableText.h"

namespace uikit {

namespace {

const foundation::OSLog& imageLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log("uikit", "UIImage");
    return *log;
}

// libpng's simplified reader and writer keep their first warning (a damaged ancillary chunk, a
// colour profile ignored) in the image instead of printing it: it goes to the log, as every console
// line does.
void logWarning(const png_image& image)
{
    if (image.warning_or_error & PNG_IMAGE_WARNING)
        foundation::writeLog(imageLog(), foundation::OSLogType::default_,
            "PNG warning: " + foundation::printableText(image.message, sizeof image.message));
}

constexpr png_uint_32 kMaxSide = 16384;
// 2^26 = 67,108,864 pixels, for example 8192 × 8192 exactly.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

// Rounds c·a/255 to nearest, all in int: c = 200, a = 128 gives (25600 + 127) / 255 = 100.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a)
{
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

// Rounded inverse, clamped because supplied data may hold a channel above its alpha. Alpha 0 keeps
// no colour, so it gives 0. c = 100, a = 128 gives (25500 + 64) / 128 = 199, so 200 does not
// survive the round trip exactly.
std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a)
{
    if (a == 0) return 0;
    const int v = (c * 255 + a / 2) / a;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// Nothing when the file cannot be opened or a read error sets badbit; reaching end of file alone
// is not a failure.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses keep this a variable definition rather than a function declaration.
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

} // namespace

std::shared_ptr<const UIImage> UIImage::make(int pixelWidth, int pixelHeight, double scale,
    std::vector<std::uint8_t> pixels)
{
    // !(scale > 0) also rejects NaN; isfinite rejects infinity.
    if (pixelWidth <= 0 || pixelHeight <= 0 || !(scale > 0) || !std::isfinite(scale)) return nullptr;
    // The product is taken in size_t so width × height × 4 cannot overflow int.
    if (pixels.size() != static_cast<std::size_t>(pixelWidth) * static_cast<std::size_t>(pixelHeight) * 4)
        return nullptr;
    // Built with new because the constructor is private and make_shared cannot reach it.
    return std::shared_ptr<const UIImage>(new UIImage(pixelWidth, pixelHeight, scale,
        std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))));
}

std::shared_ptr<const UIImage> UIImage::withRenderingMode(RenderingMode mode) const
{
    // Shares m_pixels with this image; only the mode differs.
    return std::shared_ptr<const UIImage>(new UIImage(m_width, m_height, m_scale, m_pixels, mode));
}

std::shared_ptr<const UIImage> UIImage::blank(int pixelWidth, int pixelHeight, double scale)
{
    // Checked before the size product: a negative int converted to size_t would request an
    // enormous buffer. make checks the scale.
    if (pixelWidth <= 0 || pixelHeight <= 0) return nullptr;
    return make(pixelWidth, pixelHeight, scale,
        std::vector<std::uint8_t>(static_cast<std::size_t>(pixelWidth) * pixelHeight * 4, 0));
}

std::shared_ptr<const UIImage> UIImage::fromPNG(const std::vector<std::uint8_t>& data, double scale)
{
    if (data.empty()) return nullptr;
    png_image image;
    // libpng's simplified API expects a zeroed png_image with its version set before the begin
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
        png_image_free(&image);
        return nullptr;
    }
    // Requests 8-bit BGRA with straight alpha from finish_read, whatever the file's colour type
    // and depth.
    image.format = PNG_FORMAT_BGRA;
    // A corrupt or hostile header must not make us allocate absurdly: at most 16384 pixels a side
    // and 64 megapixels (a 48-megapixel photo fits).
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide
        || std::uint64_t{image.width} * image.height > kMaxPixels) {
        png_image_free(&image);
        return nullptr;
    }
    // For this format PNG_IMAGE_SIZE is width × height × 4, so the bounds above cap it at 256 MiB.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // No background colour, row stride 0 for packed rows, no colour map.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    logWarning(image);
    // Opaque pixels are skipped because premultiplying by 255 returns each channel unchanged.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const std::uint8_t a = pixels[i + 3];
        if (a == 255) continue;
        pixels[i] = premultiply(pixels[i], a);
        pixels[i + 1] = premultiply(pixels[i + 1], a);
        pixels[i + 2] = premultiply(pixels[i + 2], a);
    }
    // Both sides are at most 16384 here, so the casts to int keep their values.
    return make(static_cast<int>(image.width), static_cast<int>(image.height), scale, std::move(pixels));
}

std::shared_ptr<const UIImage> UIImage::fromPNGFile(const std::filesystem::path& file, double scale)
{
    auto data = readWholeFile(file);
    if (!data) return nullptr;
    return fromPNG(*data, scale);
}

std::shared_ptr<const UIImage> UIImage::named(std::string_view name, const foundation::Bundle& bundle,
    double scale)
{
    if (name.empty()) return nullptr;
    std::string base(name);
    // Strips one trailing ".png", so "icon" and "icon.png" name the same asset; ".png" alone (size
    // 4) is kept whole.
    if (base.size() > 4 && base.ends_with(".png")) base.resize(base.size() - 4);
    // A name is a file name inside the assets folder, never a path out of it.
    if (base.find('/') != std::string::npos || base == "." || base == "..") return nullptr;

    const std::filesystem::path assets = bundle.resourcePath() / "Assets";
    struct Variant {
        int scale;
        std::filesystem::path file;
    };
    std::vector<Variant> present;
    for (int s = 1; s <= 3; ++s) {
        auto file = assets / (s == 1 ? base + ".png" : base + "@" + std::to_string(s) + "x.png");
        std::error_code ec;
        // The error_code overload turns a filesystem error into "not present" instead of throwing.
        if (std::filesystem::is_regular_file(file, ec)) present.push_back({s, file});
    }
    if (present.empty()) return nullptr;

    const Variant* chosen = &present.back(); // the largest, for scale 0 or beyond what exists
    // Takes the first variant at or above the requested scale. Asking for 2 with 1x and 3x present
    // gives 3x. Asking for 4, or for a negative or NaN scale, keeps the largest.
    if (scale > 0) {
        for (const auto& v : present) {
            if (v.scale >= scale) {
                chosen = &v;
                break;
            }
        }
    }
    // The image takes the chosen file's own scale, not the requested one.
    auto image = fromPNGFile(chosen->file, chosen->scale);
    if (!image) {
        foundation::writeLog(imageLog(), foundation::OSLogType::error,
            "Image file does not decode: " + chosen->file.string());
    }
    return image;
}

UIImage::Pixel UIImage::pixelAt(int x, int y) const
{
    // Byte offset of the pixel in packed rows of m_width × 4 bytes: (2, 1) in a 10-wide image
    // gives (10 + 2) × 4 = 48. The position is not checked here.
    const std::size_t i = (static_cast<std::size_t>(y) * m_width + x) * 4;
    const auto& p = *m_pixels;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

std::optional<std::vector<std::uint8_t>> UIImage::pngData() const
{
    // A copy, because the shared pixels are immutable and PNG stores straight alpha.
    std::vector<std::uint8_t> straight(*m_pixels);
    for (std::size_t i = 0; i + 3 < straight.size(); i += 4) {
        const std::uint8_t a = straight[i + 3];
        if (a == 255) continue;
        straight[i] = unpremultiply(straight[i], a);
        straight[i + 1] = unpremultiply(straight[i + 1], a);
        straight[i + 2] = unpremultiply(straight[i + 2], a);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(m_width);
    image.height = static_cast<png_uint_32>(m_height);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // This first pass only measures: the encoded size comes back in size.
    if (!png_image_write_get_memory_size(image, size, 0, straight.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, straight.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    logWarning(image);
    // Trims the buffer to the size the actual write reports.
    out.resize(size);
    return out;
}

} // namespace uikit
