/*
 * Makes the output pixel buffer pool, fills it ahead of use, and wraps rendered buffers as sample
 * buffers. makeOutputPixelBufferPool builds the buffer and pool attributes from the format
 * description and creates the pool. It then calls preallocatePixelBuffers with the same count, so
 * that many buffers already exist before the first frame.
 */
#include "Bivista_Pro/engine/BufferUtilities.h"

#include <vector>

#include "platform/foundation/OSLog.h"

namespace bivista {

std::shared_ptr<corevideo::CVPixelBufferPool> makeOutputPixelBufferPool(const coremedia::CMFormatDescription& format,
    std::size_t minimumBufferCount)
{
    // Only 32-bit BGRA video is accepted, because the buffer attributes below are fixed to that
    // pixel format.
    if (format.mediaType() != coremedia::kCMMediaType_Video || format.mediaSubType() != corevideo::kCVPixelFormatType_32BGRA)
        return nullptr;
    auto dimensions = format.dimensions();
    // The empty IOSurface properties dictionary asks for IOSurface-backed buffers.
    foundation::Dictionary pixelBufferAttributes{
        {corevideo::kCVPixelBufferPixelFormatTypeKey, static_cast<unsigned>(corevideo::kCVPixelFormatType_32BGRA)},
        {corevideo::kCVPixelBufferWidthKey, dimensions.width},
        {corevideo::kCVPixelBufferHeightKey, dimensions.height},
        {corevideo::kCVPixelBufferIOSurfacePropertiesKey, foundation::Dictionary{}},
    };
    // The matrix and the transfer function are carried only when colour primaries are present;
    // without primaries, no colour attachments are propagated.
    if (auto primaries = format.extension(corevideo::kCVImageBufferColorPrimariesKey)) {
        foundation::Dictionary propagated{{corevideo::kCVImageBufferColorPrimariesKey, *primaries}};
        for (const char* key : {corevideo::kCVImageBufferYCbCrMatrixKey, corevideo::kCVImageBufferTransferFunctionKey}) {
            if (auto value = format.extension(key))
                propagated[key] = *value;
        }
        pixelBufferAttributes[corevideo::kCVBufferPropagatedAttachmentsKey] = std::move(propagated);
    }
    foundation::Dictionary poolAttributes{
        {corevideo::kCVPixelBufferPoolMinimumBufferCountKey, static_cast<long long>(minimumBufferCount)},
    };
    auto pool = corevideo::CVPixelBufferPool::create(poolAttributes, pixelBufferAttributes);
    if (!pool)
        return nullptr;
    preallocatePixelBuffers(**pool, minimumBufferCount);
    return *pool;
}

void preallocatePixelBuffers(corevideo::CVPixelBufferPool& pool, std::size_t allocationThreshold)
{
    foundation::Dictionary auxiliary{{corevideo::kCVPixelBufferPoolAllocationThresholdKey, static_cast<long long>(allocationThreshold)}};
    std::vector<corevideo::CVPixelBufferRef> kept;
    // Each buffer is held in kept, so the pool must make a new one on every pass. The threshold
    // makes creation fail once that many buffers are out, which ends the loop.
    for (;;) {
        auto buffer = pool.createPixelBuffer(auxiliary);
        if (!buffer)
            break;
        kept.push_back(std::move(*buffer));
    }
    // Letting go of them puts them back into the pool.
}

coremedia::CMSampleBufferRef makeSampleBuffer(const corevideo::CVPixelBufferRef& pixelBuffer, coremedia::CMTime presentationTime,
    const coremedia::CMFormatDescriptionRef& formatDescription)
{
    coremedia::CMSampleTimingInfo timing{coremedia::kCMTimeInvalid, presentationTime, coremedia::kCMTimeInvalid};
    auto sample = coremedia::CMSampleBuffer::createReadyWithImageBuffer(pixelBuffer, formatDescription, timing);
    // On failure, the status code is printed and a null sample is returned, which callers must
    // check.
    if (!sample) {
        foundation::printLine("Error: Sample buffer creation failed (error code: " + std::to_string(sample.error().code()) + ")");
        return nullptr;
    }
    return *sample;
}

} // namespace bivista
