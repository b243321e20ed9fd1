#pragma once
// The movie writer's step from a video sample's picture to the encoder's 4:2:0 planes, as the
// sample's CMPictureEncoding says: flipped while it is converted (no flipped copy is made), or
// taken from the 4:2:0 version of its base picture, which every writer of that picture shares
// and the first to need it makes, with only the changed rectangle converted. Either way the
// planes are those of converting the picture as encoded (detail/ColorConversion.h) on its own.
//
// Runs on a writer's queue; several writers may ask for one base at once (CVPixelBuffer's
// derivedBytes makes it once). `scratch` is the caller's, kept from picture to picture, so a
// warmed-up writer allocates nothing here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/avfoundation/YCbCrPlanes.h"
#include "platform/coremedia/CMSampleBuffer.h"

namespace avfoundation {

// `bgra` is the picture, width × height (premultiplied BGRA, first row at the top); `out` are
// planar (not interleaved) planes of that size.
void convertPicture(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height, const coremedia::CMPictureEncoding& encoding,
    const YCbCrPlanes& out, std::vector<std::uint8_t>& scratch);

// The shared 4:2:0 planes themselves, made now if no writer has made them yet, when the picture
// is its base unchanged and unflipped, so that an encoder which copies its input anyway reads them
// in place of a copy of its own; none otherwise. They live as long as the base picture.
std::optional<YCbCrPlanes> sharedPlanes(int width, int height, const coremedia::CMPictureEncoding& encoding);

} // namespace avfoundation
