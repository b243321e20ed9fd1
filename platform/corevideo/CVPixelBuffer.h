#pragma once
// A picture in memory: 32-bit BGRA, premultiplied alpha, rows aligned to 64 bytes, plus
// attachments (text-keyed property-list values such as the colour space). Shared between queues
// as std::shared_ptr; a buffer from a pool goes back to its pool when the last holder lets go.
// Pixel contents are not synchronised: whoever renders into a buffer hands it on only afterwards.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace corevideo {

// The only pixel format of the engine: 'BGRA'.
inline constexpr std::uint32_t kCVPixelFormatType_32BGRA = 0x42475241;

// Status codes of the pixel-buffer calls, with the platform's values.
using CVReturn = std::int32_t;
inline constexpr CVReturn kCVReturnSuccess = 0;
inline constexpr CVReturn kCVReturnInvalidArgument = -6661;
inline constexpr CVReturn kCVReturnAllocationFailed = -6662;
inline constexpr CVReturn kCVReturnInvalidPixelFormat = -6680;
inline constexpr CVReturn kCVReturnInvalidSize = -6681;
inline constexpr CVReturn kCVReturnWouldExceedAllocationThreshold = -6689;
inline constexpr CVReturn kCVReturnPoolAllocationFailed = -6690;

// Attachment keys of image buffers (the colour description a capture device stamps on its frames).
inline constexpr const char* kCVImageBufferColorPrimariesKey = "CVImageBufferColorPrimaries";
inline constexpr const char* kCVImageBufferYCbCrMatrixKey = "CVImageBufferYCbCrMatrix";
inline constexpr const char* kCVImageBufferTransferFunctionKey = "CVImageBufferTransferFunction";

class CVPixelBufferPool;

class CVPixelBuffer {
public:
    // A new buffer of its own memory, cleared to transparent black.
    static std::shared_ptr<CVPixelBuffer> create(int width, int height);
    ~CVPixelBuffer();

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t bytesPerRow() const { return m_bytesPerRow; }
    std::uint32_t pixelFormatType() const { return kCVPixelFormatType_32BGRA; }
    std::uint8_t* baseAddress() { return m_data; }
    const std::uint8_t* baseAddress() const { return m_data; }
    std::uint8_t* row(int y) { return m_data + static_cast<std::size_t>(y) * m_bytesPerRow; }
    const std::uint8_t* row(int y) const { return m_data + static_cast<std::size_t>(y) * m_bytesPerRow; }

    // Attachments: safe to read and write from any thread.
    void setAttachment(const std::string& key, foundation::PropertyList value);
    std::optional<foundation::PropertyList> attachment(const std::string& key) const;
    foundation::Dictionary attachments() const;

    // Replaces every attachment at once (a pool hands out its buffers with its own set).
    void setAttachments(foundation::Dictionary attachments);

    static constexpr std::size_t kRowAlignment = 64;
    static std::size_t alignedBytesPerRow(int width);

private:
    friend class CVPixelBufferPool;
    CVPixelBuffer(int width, int height, std::uint8_t* memory, std::function<void(std::uint8_t*)> release);

    int m_width;
    int m_height;
    std::size_t m_bytesPerRow;
    std::uint8_t* m_data;
    std::function<void(std::uint8_t*)> m_release;
    mutable std::mutex m_attachmentMutex;
    foundation::Dictionary m_attachments;
};

using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;

} // namespace corevideo
