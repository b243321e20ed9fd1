/*
 * Builds format descriptions after checking their inputs, and returns an NSError in the media
 * error domain for a rejected input. A video format carries a pixel format, a size and an
 * extension dictionary. An audio format carries a copy of a linear PCM stream description and an
 * optional layout tag. The constructor is private and these factories check before building, so
 * each description that exists has passed its checks.
 */
#include "platform/coremedia/CMFormatDescription.h"

namespace coremedia {

namespace {

foundation::NSError invalidParameter(const std::string& message)
{
    return foundation::NSError::withDescription(kCMErrorDomain, kCMFormatDescriptionError_InvalidParameter, message);
}

// Takes the low 16 bits: kAudioChannelLayoutTag_Stereo, (101 << 16) | 2, gives 2.
std::uint32_t channelCountOfTag(AudioChannelLayoutTag tag) { return tag & 0xFFFFu; }

} // namespace

AudioStreamBasicDescription AudioStreamBasicDescription::linearPCM16(double sampleRate, std::uint32_t channels)
{
    // Two bytes per 16-bit sample, so 48000 Hz stereo gives 4 bytes per frame and 4 per packet,
    // with one frame per packet.
    return AudioStreamBasicDescription{sampleRate, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
        2 * channels, 1, 2 * channels, channels, 16, 0};
}

std::size_t AudioStreamBasicDescription::bytesForFrames(std::int64_t frames) const
{
    if (frames <= 0)
        return 0;
    // For non-interleaved audio, mBytesPerFrame covers one plane, so it is multiplied by the
    // channel count: 2-byte samples in 2 planes give 4 bytes per frame. A frame count of zero or
    // less gives 0.
    std::size_t perFrame = (mFormatFlags & kAudioFormatFlagIsNonInterleaved) ? std::size_t(mBytesPerFrame) * mChannelsPerFrame
                                                                              : std::size_t(mBytesPerFrame);
    return perFrame * static_cast<std::size_t>(frames);
}

std::expected<CMFormatDescriptionRef, foundation::NSError> CMFormatDescription::createVideo(FourCharCode pixelFormat,
    std::int32_t width, std::int32_t height, foundation::Dictionary extensions)
{
    if (width <= 0 || height <= 0)
        return std::unexpected(invalidParameter("A video format needs positive dimensions."));
    // Built with new because the constructor is private and std::make_shared cannot reach it.
    auto format = std::shared_ptr<CMFormatDescription>(new CMFormatDescription());
    format->m_mediaType = kCMMediaType_Video;
    format->m_subType = pixelFormat;
    format->m_dimensions = {width, height};
    format->m_extensions = std::move(extensions);
    return format;
}

std::expected<CMFormatDescriptionRef, foundation::NSError> CMFormatDescription::createForImageBuffer(const corevideo::CVPixelBuffer& imageBuffer)
{
    return createVideo(imageBuffer.pixelFormatType(), imageBuffer.width(), imageBuffer.height(), imageBuffer.attachments());
}

std::expected<CMFormatDescriptionRef, foundation::NSError> CMFormatDescription::createAudio(const AudioStreamBasicDescription& d,
    std::optional<AudioChannelLayoutTag> layoutTag)
{
    if (d.mFormatID != kAudioFormatLinearPCM)
        return std::unexpected(invalidParameter("Only linear PCM audio formats are supported."));
    // Written as !(rate > 0) so that a NaN rate is rejected too.
    if (!(d.mSampleRate > 0) || d.mChannelsPerFrame == 0 || d.mChannelsPerFrame > 8 || d.mFramesPerPacket != 1)
        return std::unexpected(invalidParameter("The audio format needs a positive sample rate, 1 to 8 channels and one frame per packet."));
    bool isFloat = d.mFormatFlags & kAudioFormatFlagIsFloat;
    bool isSigned = d.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    if ((isFloat && d.mBitsPerChannel != 32) || (!isFloat && (!isSigned || d.mBitsPerChannel != 16)))
        return std::unexpected(invalidParameter("Only 16-bit signed integer and 32-bit float samples are supported."));
    std::uint32_t sampleBytes = d.mBitsPerChannel / 8;
    bool planar = d.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    // A planar frame holds one sample per plane. For 32-bit float stereo that is 4 bytes planar
    // and 8 interleaved, and both byte fields must equal it.
    std::uint32_t frameBytes = planar ? sampleBytes : sampleBytes * d.mChannelsPerFrame;
    if (d.mBytesPerFrame != frameBytes || d.mBytesPerPacket != frameBytes)
        return std::unexpected(invalidParameter("The audio format's byte sizes do not match its sample layout."));
    // The two special tags carry no count in their low bits, so only other tags are checked; Mono
    // with 2 channels is rejected.
    if (layoutTag && *layoutTag != kAudioChannelLayoutTag_UseChannelDescriptions && *layoutTag != kAudioChannelLayoutTag_UseChannelBitmap
        && channelCountOfTag(*layoutTag) != d.mChannelsPerFrame)
        return std::unexpected(invalidParameter("The channel layout does not match the channel count."));
    auto format = std::shared_ptr<CMFormatDescription>(new CMFormatDescription());
    format->m_mediaType = kCMMediaType_Audio;
    format->m_subType = d.mFormatID;
    format->m_audio = d;
    format->m_layoutTag = layoutTag;
    return format;
}

std::optional<foundation::PropertyList> CMFormatDescription::extension(const std::string& key) const
{
    if (auto it = m_extensions.find(key); it != m_extensions.end())
        return it->second;
    return std::nullopt;
}

const AudioStreamBasicDescription* CMFormatDescription::streamBasicDescription() const
{
    // Points into this object, so it is valid as long as the description lives.
    return m_audio ? &*m_audio : nullptr;
}

bool CMFormatDescription::matchesImageBuffer(const corevideo::CVPixelBuffer& imageBuffer) const
{
    // An audio format never matches, because the media type is checked first.
    return m_mediaType == kCMMediaType_Video && m_subType == imageBuffer.pixelFormatType() && m_dimensions.width == imageBuffer.width()
        && m_dimensions.height == imageBuffer.height();
}

} // namespace coremedia
