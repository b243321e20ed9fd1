#pragma once
// One unit of media handed between queues: a video picture (a pixel buffer, its format and one
// timing entry) or a run of linear PCM audio frames (the bytes, their format, the frame count and
// the timing). Shared as std::shared_ptr, whose reference counting is thread-safe; the contents are
// immutable except for invalidation, which any thread may do once: an invalidated buffer lets go
// of its picture or sound (a pooled pixel buffer goes back to its pool) and gives no image buffer,
// no audio data and no copies from then on. Its times stay readable.
//
// Timing entries: none, one (for audio: the duration of one frame, applied to every frame), or
// one per sample. Errors carry the media layer's numeric status as their code (kCMErrorDomain).

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/coremedia/CMFormatDescription.h"
#include "platform/coremedia/CMTime.h"
#include "platform/corevideo/CVPixelBuffer.h"
#include "platform/foundation/NSError.h"

namespace coremedia {

struct CMSampleTimingInfo {
    CMTime duration = kCMTimeInvalid;
    CMTime presentationTimeStamp = kCMTimeInvalid;
    CMTime decodeTimeStamp = kCMTimeInvalid;
};

inline constexpr long kCMSampleBufferError_RequiredParameterMissing = -12731;
inline constexpr long kCMSampleBufferError_InvalidEntryCount = -12738;
inline constexpr long kCMSampleBufferError_InvalidMediaTypeForOperation = -12741;
inline constexpr long kCMSampleBufferError_InvalidSampleData = -12742;
inline constexpr long kCMSampleBufferError_InvalidMediaFormat = -12743;
inline constexpr long kCMSampleBufferError_Invalidated = -12744;

// How a movie writer encodes a video sample's picture, besides the pixels themselves.
struct CMPictureEncoding {
    // The picture is encoded flipped: left to right (a front camera's mirror undone) and/or top to
    // bottom.
    bool flipsLeftToRight = false;
    bool flipsTopToBottom = false;
    // The picture equals `base` (of the same size) outside the rectangle of pixels `changed`
    // (x, y from the top-left corner; empty when the two are equal), so a writer may take the
    // 4:2:0 version of `base` that every writer of it shares there and convert only the rest.
    corevideo::CVPixelBufferRef base;
    int changedX = 0, changedY = 0, changedWidth = 0, changedHeight = 0;
};

class CMSampleBuffer;
using CMSampleBufferRef = std::shared_ptr<CMSampleBuffer>;

class CMSampleBuffer {
public:
    // A ready video sample: the format must describe the image buffer (pixel format and size).
    static std::expected<CMSampleBufferRef, foundation::NSError> createReadyWithImageBuffer(corevideo::CVPixelBufferRef imageBuffer,
        CMFormatDescriptionRef formatDescription, const CMSampleTimingInfo& timing);
    // A ready audio sample of `numSamples` frames laid out as the audio format says; one timing
    // entry of one frame's duration (1/sample rate) starting at `presentationTime`.
    static std::expected<CMSampleBufferRef, foundation::NSError> createAudio(CMFormatDescriptionRef formatDescription,
        std::int64_t numSamples, CMTime presentationTime, std::vector<std::uint8_t> data);

    CMFormatDescriptionRef formatDescription() const { return m_format; }
    CMMediaType mediaType() const { return m_format->mediaType(); }
    std::int64_t numSamples() const { return m_numSamples; }

    // The first sample's presentation and decode times; invalid when there are no timing entries.
    CMTime presentationTimeStamp() const;
    CMTime decodeTimeStamp() const;
    // The duration of all samples together; invalid when any entry's duration is invalid.
    CMTime duration() const;
    std::vector<CMSampleTimingInfo> sampleTimingInfoArray() const { return m_timing; }

    // A copy sharing the picture or sound, with other timing entries (none, one, or one per sample).
    std::expected<CMSampleBufferRef, foundation::NSError> copyWithNewTiming(std::vector<CMSampleTimingInfo> timing) const;

    // The picture of a valid video sample; null for audio or once invalidated.
    corevideo::CVPixelBufferRef imageBuffer() const;
    // The sound of a valid audio sample (interleaved frames, or one plane per channel one after the
    // other); null once invalidated and for video.
    std::shared_ptr<const std::vector<std::uint8_t>> audioData() const;

    // Set before the sample is handed on; copies keep it.
    const CMPictureEncoding& pictureEncoding() const { return m_encoding; }
    void setPictureEncoding(CMPictureEncoding encoding) { m_encoding = std::move(encoding); }

    bool isValid() const;
    void invalidate();

private:
    CMSampleBuffer() = default;

    CMFormatDescriptionRef m_format;
    std::int64_t m_numSamples = 0;
    std::vector<CMSampleTimingInfo> m_timing;
    CMPictureEncoding m_encoding;
    mutable std::mutex m_mutex; // guards the three below
    corevideo::CVPixelBufferRef m_image;
    std::shared_ptr<const std::vector<std::uint8_t>> m_audio;
    bool m_valid = true;
};

} // namespace coremedia
