#pragma once
// A picture in memory: 32-bit BGRA, premultiplied alpha, rows aligned to 64 bytes, plus
// attachments (text-keyed property-list values such as the colour space). Shared between queues
// as std::shared_ptr; a buffer from a pool goes back to its pool when the last holder lets go.
// Pixel contents are not synchronised: whoever renders into a buffer hands it on only afterwards.

#include <condition_variable>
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
    foundation::Dictionary attachments() const;
    // Replaces every attachment at once (a pool hands out its buffers with its own set).
    void setAttachments(foundation::Dictionary attachments);

    // Bytes made from the pixels once for every reader (the 4:2:0 version the movie writers of
    // one picture share): the first caller fills `size` bytes with `make(std::uint8_t*)`, callers
    // meanwhile wait for it, later callers get the bytes as made. The storage stays with the
    // buffer, so a pool's buffers allocate it once; a pool forgets the bytes when it hands the
    // buffer out again, and whoever writes new pixels into a buffer calls `pixelsChanged()`.
    template<class Make>
    const std::uint8_t* derivedBytes(std::size_t size, Make&& make)
    {
        if (std::uint8_t* storage = beginDerived(size)) {
            make(storage);
            endDerived();
        }
        return m_derived.get();
    }
    void pixelsChanged();

    static constexpr std::size_t kRowAlignment = 64;
    static std::size_t alignedBytesPerRow(int width);

private:
    // Zeroed pixel memory of `size` bytes, aligned to rows, and how to let go of it.
    struct PixelMemory {
        std::uint8_t* data;
        std::function<void(std::uint8_t*)> release;
    };
    static std::optional<PixelMemory> allocatePixels(std::size_t size);
    static std::optional<PixelMemory> ownPages(std::size_t size);

    friend class CVPixelBufferPool;
    CVPixelBuffer(int width, int height, std::uint8_t* memory, std::function<void(std::uint8_t*)> release);

    int m_width;
    int m_height;
    std::size_t m_bytesPerRow;
    std::uint8_t* m_data;
    std::function<void(std::uint8_t*)> m_release;
    mutable std::mutex m_attachmentMutex;
    foundation::Dictionary m_attachments;

    // Null when the bytes are made already (after waiting for a caller making them), else the
    // storage for the caller to fill, then endDerived().
    std::uint8_t* beginDerived(std::size_t size);
    void endDerived();
    enum class Derived { none, making, made };
    std::mutex m_derivedMutex;
    std::condition_variable m_derivedMade;
    Derived m_derivedState = Derived::none;
    using DerivedStorage = std::unique_ptr<std::uint8_t, std::function<void(std::uint8_t*)>>;
    DerivedStorage m_derived;
    std::size_t m_derivedSize = 0;
};

using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;

} // namespace corevideo
