#pragma once
// The platform's image: a plain decoded bitmap, immutable once made, shared as
// std::shared_ptr<const UIImage> (so "the same image" is the same pointer).
//
// Pixels are premultiplied BGRA, 8 bits per channel, rows packed top to bottom with no padding
// (stride = pixel width × 4). The scale says how many pixels make one point: a 60 × 60 pixel image
// of scale 2 is 30 × 30 points.
//
// Named images come from a bundle's assets folder, `<resource folder>/Assets/<name>.png` (scale 1),
// `<name>@2x.png` and `<name>@3x.png`. There is no screen behind this layer, so the caller says
// which scale it wants; the variant chosen is the one of that scale, else the nearest larger one,
// else the largest there is. Scale 0 asks for the largest variant.
//
// A rendering mode says how a view shows the image: as it is, or as a template whose alpha is
// filled with the view's tint colour. Images with another mode share the same pixels.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace foundation {
class Bundle;
}

namespace uikit {

class UIImage {
public:
    // A bitmap of the given pixel size; `pixels` must hold width × height × 4 bytes of
    // premultiplied BGRA (a wrong length or a non-positive size or scale gives nothing).
    static std::shared_ptr<const UIImage> make(int pixelWidth, int pixelHeight, double scale,
        std::vector<std::uint8_t> pixels);

    // A transparent bitmap of the given pixel size.
    static std::shared_ptr<const UIImage> blank(int pixelWidth, int pixelHeight, double scale);

    // The image of that name in the bundle's assets, in the variant for `scale` (see above); nothing
    // when no variant exists or the file does not decode (the failure is logged).
    static std::shared_ptr<const UIImage> named(std::string_view name, const foundation::Bundle& bundle,
        double scale = 0);

    // Decodes PNG data (any colour type and depth libpng reads) into this bitmap form; nothing when
    // the data is not a readable PNG or is larger than 16384 pixels a side or 64 megapixels.
    static std::shared_ptr<const UIImage> fromPNG(const std::vector<std::uint8_t>& data, double scale = 1);
    static std::shared_ptr<const UIImage> fromPNGFile(const std::filesystem::path& file, double scale = 1);

    enum class RenderingMode { automatic, alwaysOriginal, alwaysTemplate };
    RenderingMode renderingMode() const { return m_renderingMode; }
    // The same pixels and scale in another rendering mode.
    std::shared_ptr<const UIImage> withRenderingMode(RenderingMode mode) const;

    int pixelWidth() const { return m_width; }
    int pixelHeight() const { return m_height; }
    double scale() const { return m_scale; }
    // The size in points.
    double width() const { return m_width / m_scale; }
    double height() const { return m_height / m_scale; }

    const std::vector<std::uint8_t>& pixels() const { return *m_pixels; }

    struct Pixel {
        std::uint8_t b = 0, g = 0, r = 0, a = 0; // premultiplied
        bool operator==(const Pixel&) const = default;
    };
    // The pixel at (x, y) from the top left; the caller keeps the position inside the bitmap.
    Pixel pixelAt(int x, int y) const;

    // The PNG encoding (straight alpha, as PNG stores it); nothing when encoding fails.
    std::optional<std::vector<std::uint8_t>> pngData() const;

private:
    UIImage(int width, int height, double scale, std::shared_ptr<const std::vector<std::uint8_t>> pixels,
        RenderingMode mode = RenderingMode::automatic)
        : m_width(width), m_height(height), m_scale(scale), m_pixels(std::move(pixels)), m_renderingMode(mode) {}

    int m_width;
    int m_height;
    double m_scale;
    std::shared_ptr<const std::vector<std::uint8_t>> m_pixels;
    RenderingMode m_renderingMode;
};

using UIImagePtr = std::shared_ptr<const UIImage>;

} // namespace uikit
