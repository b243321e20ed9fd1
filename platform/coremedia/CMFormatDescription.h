#pragma once
// What the samples of a sample buffer are: a video format (pixel format, dimensions, extensions
// such as the colour primaries) or an audio format (a linear PCM stream description and its
// channel layout tag). Immutable once made and shared as std::shared_ptr<const ...>, so any queue
// may read it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/corevideo/CVPixelBuffer.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace coremedia {

// Four characters, the first in the high byte.
using FourCharCode = std::uint32_t;

using CMMediaType = FourCharCode;
inline constexpr CMMediaType kCMMediaType_Video = 0x76696465; // 'vide'
inline constexpr CMMediaType kCMMediaType_Audio = 0x736F756E; // 'soun'

// Audio formats and the linear PCM layout flags the writer understands.
inline constexpr FourCharCode kAudioFormatLinearPCM = 0x6C70636D; // 'lpcm'
inline constexpr FourCharCode kAudioFormatMPEG4AAC = 0x61616320; // 'aac '
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

// Channel layout tags: the low 16 bits are the channel count.
using AudioChannelLayoutTag = std::uint32_t;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelDescriptions = 0;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelBitmap = 1u << 16;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    FourCharCode mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;

    bool operator==(const AudioStreamBasicDescription&) const = default;

    // Packed, interleaved linear PCM: 16-bit signed integers or 32-bit floats.
    static AudioStreamBasicDescription linearPCM16(double sampleRate, std::uint32_t channels);
    // Bytes that `frames` frames occupy (all channels, every plane together).
    std::size_t bytesForFrames(std::int64_t frames) const;
};

struct CMVideoDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const CMVideoDimensions&) const = default;
};

class CMFormatDescription;
using CMFormatDescriptionRef = std::shared_ptr<const CMFormatDescription>;

class CMFormatDescription {
public:
    // A video format; the dimensions must be positive.
    static std::expected<CMFormatDescriptionRef, foundation::NSError> createVideo(FourCharCode pixelFormat, std::int32_t width,
        std::int32_t height, foundation::Dictionary extensions = {});
    // The format of a pixel buffer: its pixel format and size, and its attachments as extensions.
    static std::expected<CMFormatDescriptionRef, foundation::NSError> createForImageBuffer(const corevideo::CVPixelBuffer& imageBuffer);
    // A linear PCM audio format. The description must be linear PCM of 16-bit signed integers or
    // 32-bit floats with consistent sizes; the layout tag, when given, must name its channel count.
    static std::expected<CMFormatDescriptionRef, foundation::NSError> createAudio(const AudioStreamBasicDescription& description,
        std::optional<AudioChannelLayoutTag> layoutTag = std::nullopt);

    CMMediaType mediaType() const { return m_mediaType; }
    // The pixel format of a video format, the audio format identifier of an audio format.
    FourCharCode mediaSubType() const { return m_subType; }
    CMVideoDimensions dimensions() const { return m_dimensions; }
    const foundation::Dictionary& extensions() const { return m_extensions; }
    std::optional<foundation::PropertyList> extension(const std::string& key) const;
    // The stream description of an audio format; null for video.
    const AudioStreamBasicDescription* streamBasicDescription() const;
    std::optional<AudioChannelLayoutTag> channelLayoutTag() const { return m_layoutTag; }

    // A video format that describes this image buffer (pixel format and size).
    bool matchesImageBuffer(const corevideo::CVPixelBuffer& imageBuffer) const;

private:
    CMFormatDescription() = default;

    CMMediaType m_mediaType = 0;
    FourCharCode m_subType = 0;
    CMVideoDimensions m_dimensions;
    foundation::Dictionary m_extensions;
    std::optional<AudioStreamBasicDescription> m_audio;
    std::optional<AudioChannelLayoutTag> m_layoutTag;
};

// The error domain of the media layer's status codes (a code is the platform's numeric status).
inline constexpr const char* kCMErrorDomain = "NSOSStatusErrorDomain";
inline constexpr long kCMFormatDescriptionError_InvalidParameter = -12710;

} // namespace coremedia
