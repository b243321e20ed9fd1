#pragma once
// The movie writer's picture conversion: full-range BGRA into limited-range BT.709 Y'CbCr 4:2:0
// (planar, or with Cb and Cr interleaved), the format the H.264 tracks are labelled with. Each
// chroma sample is the mean of its 2×2 block, so it sits at the block's centre (the track says so).
// Alpha is ignored: the pictures that reach a writer are opaque.

#include <cstddef>
#include <cstdint>

#include "platform/avfoundation/YCbCrPlanes.h"

namespace avfoundation::detail {

// Converts a width × height BGRA picture. Any size ≥ 1: with an odd width or height the last
// column or row stands in for its missing neighbour in the chroma blocks. The chroma planes hold
// (width + 1) / 2 × (height + 1) / 2 samples.
void convertBgraToYCbCr420(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height, const YCbCrPlanes& out);

// The same for the picture flipped left to right, without a flipped copy: two rows at a time are
// reversed into `scratch` (2 × width × 4 bytes). The stride may be negative (a picture read from
// its bottom row up, which flips it top to bottom as well).
void convertMirroredBgraToYCbCr420(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height, const YCbCrPlanes& out,
    std::uint8_t* scratch);

} // namespace avfoundation::detail
