#pragma once
// A pool of equal BGRA pixel buffers, so that a per-frame path takes its buffers without
// allocating pixel memory once the pool is warm. A buffer taken from the pool goes back to it when
// its last holder lets go (the pool may be gone by then: the buffer is then simply freed), and it
// comes out again with the pool's propagated attachments and nothing else.
//
// Attributes use the platform's keys and property-list values: the pixel-buffer attributes give
// the format (only 32-bit BGRA), the width, the height and optionally the propagated attachments
// (the IOSurface properties are accepted and mean nothing here); the pool attributes give the
// minimum buffer count (kept as given: the pool never frees an idle buffer). An auxiliary allocation
// threshold makes `createPixelBuffer` refuse, instead of allocating, once that many buffers exist;
// that is how a caller fills the pool ahead of time.
//
// Safe to use from any thread; shared as std::shared_ptr.

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/corevideo/CVPixelBuffer.h"
#include "platform/foundation/PropertyList.h"

namespace corevideo {

inline constexpr const char* kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";
inline constexpr const char* kCVPixelBufferWidthKey = "Width";
inline constexpr const char* kCVPixelBufferHeightKey = "Height";
inline constexpr const char* kCVPixelBufferIOSurfacePropertiesKey = "IOSurfaceProperties";
inline constexpr const char* kCVBufferPropagatedAttachmentsKey = "PropagatedAttachments";
inline constexpr const char* kCVPixelBufferPoolMinimumBufferCountKey = "MinimumBufferCount";
inline constexpr const char* kCVPixelBufferPoolAllocationThresholdKey = "AllocationThreshold";

class CVPixelBufferPool : public std::enable_shared_from_this<CVPixelBufferPool> {
public:
    // kCVReturnInvalidPixelFormat for a format other than 32-bit BGRA (or none), kCVReturnInvalidSize
    // for a missing or non-positive width or height, kCVReturnInvalidArgument for a value of the
    // wrong kind.
    static std::expected<std::shared_ptr<CVPixelBufferPool>, CVReturn> create(
        const foundation::Dictionary& poolAttributes, const foundation::Dictionary& pixelBufferAttributes);

    // A pool of width × height buffers with no attachments.
    static std::shared_ptr<CVPixelBufferPool> create(int width, int height, std::size_t minimumBufferCount = 0);

    ~CVPixelBufferPool();

    // An idle buffer, else a new one. With kCVPixelBufferPoolAllocationThresholdKey in the
    // auxiliary attributes, a new buffer is refused with kCVReturnWouldExceedAllocationThreshold
    // once that many buffers (idle or in use) exist.
    std::expected<CVPixelBufferRef, CVReturn> createPixelBuffer(const foundation::Dictionary& auxiliaryAttributes = {});

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint32_t pixelFormatType() const { return kCVPixelFormatType_32BGRA; }
    std::size_t minimumBufferCount() const { return m_minimumBufferCount; }
    const foundation::Dictionary& pixelBufferAttributes() const { return m_pixelBufferAttributes; }
    const foundation::Dictionary& poolAttributes() const { return m_poolAttributes; }

    // Buffers that exist (idle or in use) and buffers idle in the pool.
    std::size_t allocatedBufferCount() const;
    std::size_t idleBufferCount() const;

    struct Storage; // shared with the buffers' return path

private:
    CVPixelBufferPool(int width, int height, std::size_t minimumBufferCount, foundation::Dictionary propagated,
        foundation::Dictionary poolAttributes, foundation::Dictionary pixelBufferAttributes);

    int m_width;
    int m_height;
    std::size_t m_minimumBufferCount;
    foundation::Dictionary m_propagatedAttachments;
    foundation::Dictionary m_poolAttributes;
    foundation::Dictionary m_pixelBufferAttributes;
    // The idle buffers and the count, shared with the buffers' return path so that a buffer
    // released after the pool is gone frees itself.
    std::shared_ptr<Storage> m_storage;
};

} // namespace corevideo
