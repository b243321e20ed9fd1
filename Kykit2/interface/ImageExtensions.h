#pragma once
// Drawing operations on images, as the house screens use them: rounded corners, an image centred
// on a canvas, a plain filled image, the centred square, JPEG data, resizing, scaling to fit and
// thumbnails. Each drawing operation draws into one image context of its own; "scale 0" means
// the main screen's scale. The sizes given must not be empty (callers see to that). Main thread,
// or any thread that owns the images (the contexts are per thread).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/interface/CGContext.h"

namespace kykit {

enum class Opaque { no, yes };

// The image of that name in the bundle, in its largest variant.
uikit::UIImagePtr namedImage(std::string_view name, const foundation::Bundle& bundle);

// The same size and scale, clipped to a rounded rectangle over the whole image.
uikit::UIImagePtr roundedCorners(const uikit::UIImage& image, double radius);
// A new image of the size and scale, drawn by `drawing` between a saved and a restored state.
uikit::UIImagePtr drawnImage(uikit::CGSize size, Opaque opaque, double scale, const std::function<void(uikit::CGContext&)>& drawing);
// The canvas with the overlay at its own size, centred.
uikit::UIImagePtr centered(const uikit::UIImage& canvas, const uikit::UIImage& overlay);
uikit::UIImagePtr filled(const uikit::UIColor& color, uikit::CGSize size);
// The centred square of the bitmap whose side is the shorter side, in pixels, at scale 1.
uikit::UIImagePtr croppedToSquare(const uikit::UIImage& image);
std::optional<std::vector<std::uint8_t>> jpegDataAtFullQuality(const uikit::UIImage& image);
// Stretched to the size; the same image when it has that size already.
uikit::UIImagePtr resized(const uikit::UIImagePtr& image, uikit::CGSize size);
// Scaled by the larger of its two ratios to the target, so that it fits inside it whole; the
// same image when that is its size already.
uikit::UIImagePtr scaledToFit(const uikit::UIImagePtr& image, uikit::CGSize target);
// A thumbnail whose longer side is at most max(width, height) × scale pixels, never enlarged, of
// that scale; none when the image does not encode or decode.
uikit::UIImagePtr thumbnail(const uikit::UIImage& image, uikit::CGSize size, double scale);
uikit::UIImagePtr thumbnail(const std::filesystem::path& file, uikit::CGSize size, double scale);

} // namespace kykit
