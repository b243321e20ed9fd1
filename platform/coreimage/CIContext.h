#pragma once
// Renders image recipes into pixels and encodes them. One context is shared by the composer and
// the preview; every call is safe from any thread, and calls on different threads run at once.
//
// Rendering works on premultiplied 8-bit BGRA. The context owns the scratch buffers, the Lanczos
// coefficients and a small cache of results built from constant sources only (asset pictures and
// colours: the scaled, tinted masks and frames), so once a frame has been rendered the same recipe
// with new camera pictures allocates no pixel memory.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreimage/CGGeometry.h"
#include "platform/coreimage/CIImage.h"
#include "platform/corevideo/CVPixelBuffer.h"

namespace coreimage {

namespace detail {
class RenderResources;
}

// Pixel formats of the encoders.
enum class CIFormat {
    kCIFormatBGRA8,
    kCIFormatRGBA8,
    kCIFormatRGBA16,
    kCIFormatRGBAh, // half float; PNG has no such depth, so it is written with 16-bit integers
};

// A colour space by name. Display P3 is tagged with its ICC profile; device RGB is left untagged.
struct CGColorSpace {
    std::string name;
    static CGColorSpace deviceRGB() { return {"kCGColorSpaceDeviceRGB"}; }
    static CGColorSpace sRGB() { return {"kCGColorSpaceSRGB"}; }
    // The named space; nothing for a name this platform does not know. Display P3 is had by its
    // name ("kCGColorSpaceDisplayP3"), as the system asks for it.
    static std::optional<CGColorSpace> named(const std::string& name);
    bool operator==(const CGColorSpace&) const = default;

private:
    friend class CIContext;
    static CGColorSpace displayP3() { return {"kCGColorSpaceDisplayP3"}; }
};

// A caller's raster: premultiplied BGRA, first row at the top.
struct CIRasterSurface {
    std::uint8_t* data = nullptr;
    std::size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
};

class CIContext {
public:
    // Colour management is off, as the system creates its context: values pass through unchanged.
    CIContext();
    ~CIContext();
    CIContext(const CIContext&) = delete;
    CIContext& operator=(const CIContext&) = delete;

    // Renders the image over the whole buffer, (0, 0, width, height) in image coordinates; pixels
    // outside the image's extent become transparent.
    void render(const CIImage& image, corevideo::CVPixelBuffer& buffer);

    // Renders the part `bounds` of the image into the surface, the bounds' lower-left corner at the
    // surface's bottom-left pixel; bounds are rounded out to whole pixels and clipped to the surface.
    void render(const CIImage& image, const CIRasterSurface& surface, const CGRect& bounds);

    // A PNG of the image's extent: 16-bit RGBA for RGBA16 and RGBAh, 8-bit RGBA otherwise; straight
    // alpha, 8-bit values v written as v·257. Display P3 embeds its profile ("iCCP"). Nothing for an
    // empty or infinite extent.
    std::optional<std::vector<std::uint8_t>> pngRepresentation(const CIImage& image, CIFormat format,
        const CGColorSpace& colorSpace, const std::map<std::string, std::string>& options = {});

    // Scratch buffers ever allocated, and results held in the cache: what the tests and benchmarks
    // watch to see that a warmed-up frame allocates nothing.
    std::size_t scratchAllocationCount() const;
    std::size_t cachedResultCount() const;

private:
    std::unique_ptr<detail::RenderResources> m_resources;
};

} // namespace coreimage
