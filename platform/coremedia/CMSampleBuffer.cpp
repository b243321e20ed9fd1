/*
 * Makes sample buffers that hold either one image buffer or a block of audio bytes, together with
 * their format and timing. Timing is a list: a single entry applies to every sample, or there is
 * one entry per sample. Invalidation drops the media under the mutex. After that, the media
 * accessors return null and copies are refused, while format and timing stay as they were.
 */
#include "platform/coremedia/CMSampleBuffer.h"

namespace coremedia {

namespace {

foundation::NSError sampleBufferError(long code, const std::string& message)
{
    return foundation::NSError::withDescription(kCMErrorDomain, code, message);
}

} // namespace

std::expected<CMSampleBufferRef, foundation::NSError> CMSampleBuffer::createReadyWithImageBuffer(corevideo::CVPixelBufferRef imageBuffer,
    CMFormatDescriptionRef formatDescription, const CMSampleTimingInfo& timing)
{
    if (!imageBuffer || !formatDescription)
        return std::unexpected(sampleBufferError(kCMSampleBufferError_RequiredParameterMissing, "A video sample needs an image buffer and a format."));
    // The format's pixel format and size must equal the buffer's, so an audio format is refused
    // here too.
    if (!formatDescription->matchesImageBuffer(*imageBuffer))
        return std::unexpected(sampleBufferError(kCMSampleBufferError_InvalidMediaFormat, "The format does not describe the image buffer."));
    auto buffer = CMSampleBufferRef(new CMSampleBuffer());
    buffer->m_format = std::move(formatDescription);
    buffer->m_numSamples = 1;
    // A picture is one sample with one timing entry, taken as given.
    buffer->m_timing = {timing};
    buffer->m_image = std::move(imageBuffer);
    return buffer;
}

std::expected<CMSampleBufferRef, foundation::NSError> CMSampleBuffer::createAudio(CMFormatDescriptionRef formatDescription,
    std::int64_t numSamples, CMTime presentationTime, std::vector<std::uint8_t> data)
{
    if (!formatDescription)
        return std::unexpected(sampleBufferError(kCMSampleBufferError_RequiredParameterMissing, "An audio sample needs a format."));
    const AudioStreamBasicDescription* asbd = formatDescription->streamBasicDescription();
    if (!asbd)
        return std::unexpected(sampleBufferError(kCMSampleBufferError_InvalidMediaTypeForOperation, "The format is not an audio format."));
    // The byte count must equal bytesForFrames exactly: 1024 frames of 16-bit stereo need 4096
    // bytes.
    if (numSamples <= 0 || data.size() != asbd->bytesForFrames(numSamples))
        return std::unexpected(sampleBufferError(kCMSampleBufferError_InvalidSampleData, "The audio data does not hold the given number of frames."));
    // One frame's duration at the sample rate; an integer rate is exact.
    auto rate = static_cast<CMTimeScale>(asbd->mSampleRate);
    // 44100.0 converts exactly and gives 1/44100; a rate such as 22050.5 truncates to 22050, no
    // longer compares equal, and falls back to seconds at the largest timescale.
    CMTime frameDuration = double(rate) == asbd->mSampleRate ? CMTimeMake(1, rate) : CMTimeMakeWithSeconds(1.0 / asbd->mSampleRate, kCMTimeMaxTimescale);
    auto buffer = CMSampleBufferRef(new CMSampleBuffer());
    buffer->m_format = std::move(formatDescription);
    buffer->m_numSamples = numSamples;
    buffer->m_timing = {CMSampleTimingInfo{frameDuration, presentationTime, kCMTimeInvalid}};
    // Held as shared constant bytes, so copies share them rather than duplicate them.
    buffer->m_audio = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
    return buffer;
}

CMTime CMSampleBuffer::presentationTimeStamp() const
{
    return m_timing.empty() ? kCMTimeInvalid : m_timing.front().presentationTimeStamp;
}

CMTime CMSampleBuffer::decodeTimeStamp() const
{
    return m_timing.empty() ? kCMTimeInvalid : m_timing.front().decodeTimeStamp;
}

CMTime CMSampleBuffer::duration() const
{
    if (m_timing.empty())
        return kCMTimeInvalid;
    // A single entry stands for every sample: 1/48000 with 1024 samples gives 1024/48000 s.
    // Several entries are summed.
    if (m_timing.size() == 1)
        return CMTimeMultiply(m_timing.front().duration, m_numSamples);
    CMTime total = kCMTimeZero;
    for (const auto& entry : m_timing)
        total = CMTimeAdd(total, entry.duration);
    return total;
}

std::expected<CMSampleBufferRef, foundation::NSError> CMSampleBuffer::copyWithNewTiming(std::vector<CMSampleTimingInfo> timing) const
{
    // Checked before the lock is taken. An empty list is accepted and leaves the copy with no
    // timing, so its time stamps read as invalid.
    if (timing.size() > 1 && static_cast<std::int64_t>(timing.size()) != m_numSamples)
        return std::unexpected(sampleBufferError(kCMSampleBufferError_InvalidEntryCount, "The timing needs none, one or one entry per sample."));
    std::lock_guard lock(m_mutex);
    // An invalidated buffer has no media left to share, so no copy is made.
    if (!m_valid)
        return std::unexpected(sampleBufferError(kCMSampleBufferError_Invalidated, "The sample buffer has been invalidated."));
    auto copy = CMSampleBufferRef(new CMSampleBuffer());
    copy->m_format = m_format;
    copy->m_numSamples = m_numSamples;
    copy->m_timing = std::move(timing);
    copy->m_encoding = m_encoding;
    copy->m_image = m_image;
    copy->m_audio = m_audio;
    return copy;
}

corevideo::CVPixelBufferRef CMSampleBuffer::imageBuffer() const
{
    std::lock_guard lock(m_mutex);
    // After invalidate, this returns null even to callers that still hold the buffer.
    return m_valid ? m_image : nullptr;
}

std::shared_ptr<const std::vector<std::uint8_t>> CMSampleBuffer::audioData() const
{
    std::lock_guard lock(m_mutex);
    return m_valid ? m_audio : nullptr;
}

bool CMSampleBuffer::isValid() const
{
    std::lock_guard lock(m_mutex);
    return m_valid;
}

void CMSampleBuffer::invalidate()
{
    corevideo::CVPixelBufferRef image;
    std::shared_ptr<const std::vector<std::uint8_t>> audio;
    {
        std::lock_guard lock(m_mutex);
        // From here on, imageBuffer, audioData and copyWithNewTiming treat the buffer as gone, and
        // isValid reports false.
        m_valid = false;
        image = std::move(m_image);
        audio = std::move(m_audio);
    }
    // The picture goes back to its pool here, outside the lock.
}

} // namespace coremedia
