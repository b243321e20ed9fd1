#pragma once
// The buffer tools of the per-frame pipeline: the BGRA pool the composer renders into, filled up
// ahead so that rendering allocates nothing per frame, and the wrapping of a rendered picture into
// a sample buffer with the capture time of its frame. Any queue (the composer's in practice).

#include <cstddef>
#include <memory>

#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/corevideo/CVPixelBufferPool.h"

namespace bivista {

// A pool of BGRA buffers of the format's size, carrying the format's colour description (colour
// primaries, and with them the matrix and transfer function when present) on every buffer, with
// `minimumBufferCount` buffers made at once. None for a format that is not 32-bit BGRA or when
// the pool cannot be made.
std::shared_ptr<corevideo::CVPixelBufferPool> makeOutputPixelBufferPool(const coremedia::CMFormatDescription& format,
    std::size_t minimumBufferCount);

// Takes buffers from the pool until it refuses at `allocationThreshold`, then gives them all back.
void preallocatePixelBuffers(corevideo::CVPixelBufferPool& pool, std::size_t allocationThreshold);

// A ready video sample of the picture at `presentationTime` (no duration, no decode time); none,
// with the console line "Error: Sample buffer creation failed (error code: <status>)", on failure.
coremedia::CMSampleBufferRef makeSampleBuffer(const corevideo::CVPixelBufferRef& pixelBuffer, coremedia::CMTime presentationTime,
    const coremedia::CMFormatDescriptionRef& formatDescription);

} // namespace bivista
