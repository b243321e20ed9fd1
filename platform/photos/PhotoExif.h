#pragma once
// The location of a photo as EXIF GPS tags, and the PNG that carries them in its "eXIf" chunk.
// Pure functions on byte buffers; safe from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "platform/corelocation/CLLocation.h"
#include "platform/foundation/NSError.h"

namespace photos {

// TIFF-structured EXIF (little-endian, without the "Exif\0\0" prefix that JPEG uses) holding the
// GPS tags of the location: version 2.3, latitude and longitude in degrees, minutes and seconds
// (to the millisecond of arc), altitude above or below sea level, the horizontal accuracy when
// known, and the UTC time and date of the fix when it has one.
std::vector<std::uint8_t> gpsExif(const corelocation::CLLocation& location);

// Checks that `png` is a well-formed PNG chunk stream (signature, IHDR first, every chunk's length
// and CRC, IEND last with nothing after it) and gives it back with `exif` as its "eXIf" chunk,
// placed right after IHDR; an "eXIf" chunk it had is dropped. Without `exif` the PNG is only
// checked and given back unchanged. The error says what is wrong with the data.
std::expected<std::vector<std::uint8_t>, foundation::NSError> pngWithExif(
    std::span<const std::uint8_t> png, std::optional<std::span<const std::uint8_t>> exif);

} // namespace photos
