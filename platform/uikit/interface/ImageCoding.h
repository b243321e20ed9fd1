#pragma once
// Pictures in and out of files and downloads: decoding what Qt's image readers read (PNG, JPEG,
// GIF and the like) into UIImage's bitmap form, JPEG encoding, and thumbnails decoded at a reduced
// size. Outside input: data that does not decode, or claims more than 16384 pixels a side or 64
// megapixels, gives nothing and allocates nothing large. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/uikit/UIImage.h"

namespace uikit {

UIImagePtr imageWithData(const std::vector<std::uint8_t>& data, double scale = 1);

// Quality from 0 (smallest) to 1 (best); nothing when encoding fails. JPEG has no alpha: the
// picture is laid on black, as the premultiplied pixels already are.
std::optional<std::vector<std::uint8_t>> jpegData(const UIImage& image, double compressionQuality);

// The picture scaled so that its longer side is at most `maxPixelSize` pixels (never enlarged),
// keeping its proportions; scale 1.
UIImagePtr thumbnailWithData(const std::vector<std::uint8_t>& data, int maxPixelSize);

} // namespace uikit
