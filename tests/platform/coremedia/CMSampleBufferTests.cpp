/*
 * Tests sample buffers built around pixel buffers and audio bytes. Creation checks the format
 * against the contents. A copy with new timing shares the picture, and invalidation releases the
 * picture to its pool. Audio duration follows from the sample count and rate. Failures return a
 * result with no value whose error carries a code.
 */
#include <gtest/gtest.h>

#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/corevideo/CVPixelBufferPool.h"

using namespace coremedia;

namespace {

// Builds the format from the pixel buffer itself, so the dimensions match. If creation is still
// refused, a test failure is recorded and nullptr is returned.
CMSampleBufferRef videoSample(corevideo::CVPixelBufferRef pixels, CMSampleTimingInfo timing)
{
    auto format = CMFormatDescription::createForImageBuffer(*pixels);
    auto sample = CMSampleBuffer::createReadyWithImageBuffer(pixels, *format, timing);
    EXPECT_TRUE(sample.has_value());
    return sample.value_or(nullptr);
}

} // namespace

TEST(CMSampleBufferTests, VideoSampleNeedsAMatchingFormat)
{
    auto pixels = corevideo::CVPixelBuffer::create(64, 32);
    auto other = CMFormatDescription::createVideo(corevideo::kCVPixelFormatType_32BGRA, 32, 32);
    // A 32 × 32 format against a 64 × 32 buffer is refused as an invalid media format.
    auto refused = CMSampleBuffer::createReadyWithImageBuffer(pixels, *other, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), kCMSampleBufferError_InvalidMediaFormat);

    // Timing is given as duration, presentation and decode; 90/30 compares equal to 3/1 below, so
    // times are compared by value, not by timescale.
    auto sample = videoSample(pixels, {CMTimeMake(1, 30), CMTimeMake(90, 30), kCMTimeInvalid});
    EXPECT_EQ(sample->imageBuffer(), pixels);
    EXPECT_EQ(sample->presentationTimeStamp(), CMTimeMake(3, 1));
    EXPECT_EQ(sample->duration(), CMTimeMake(1, 30));
    EXPECT_EQ(sample->formatDescription()->dimensions(), (CMVideoDimensions{64, 32}));
}

TEST(CMSampleBufferTests, CopyWithNewTimingSharesThePictureAndKeepsTheOriginal)
{
    auto pixels = corevideo::CVPixelBuffer::create(16, 16);
    auto sample = videoSample(pixels, {CMTimeMake(1, 30), CMTimeMake(10, 1), CMTimeMake(9, 1)});
    auto copy = sample->copyWithNewTiming({{CMTimeMake(1, 30), CMTimeMake(17, 2), CMTimeMake(15, 2)}});
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ((*copy)->imageBuffer(), pixels);
    EXPECT_EQ((*copy)->presentationTimeStamp(), CMTimeMake(17, 2));
    EXPECT_EQ((*copy)->decodeTimeStamp(), CMTimeMake(15, 2));
    EXPECT_EQ(sample->presentationTimeStamp(), CMTimeMake(10, 1));

    // Two timing entries for one sample are refused.
    auto wrongCount = sample->copyWithNewTiming({{}, {}});
    ASSERT_FALSE(wrongCount.has_value());
    EXPECT_EQ(wrongCount.error().code(), kCMSampleBufferError_InvalidEntryCount);
}

TEST(CMSampleBufferTests, InvalidationReleasesThePictureToItsPool)
{
    auto pool = corevideo::CVPixelBufferPool::create(16, 16);
    auto pixels = pool->createPixelBuffer();
    ASSERT_TRUE(pixels.has_value());
    auto sample = videoSample(*pixels, {kCMTimeInvalid, CMTimeMake(1, 1), kCMTimeInvalid});
    // Drops the test's reference; the sample still holds the buffer, so none is idle.
    pixels->reset();
    EXPECT_EQ(pool->idleBufferCount(), 0u);

    sample->invalidate();
    EXPECT_FALSE(sample->isValid());
    EXPECT_EQ(sample->imageBuffer(), nullptr);
    EXPECT_EQ(pool->idleBufferCount(), 1u);
    // The timing survives invalidation even though the picture is gone.
    EXPECT_EQ(sample->presentationTimeStamp(), CMTimeMake(1, 1));
    auto copy = sample->copyWithNewTiming({});
    ASSERT_FALSE(copy.has_value());
    EXPECT_EQ(copy.error().code(), kCMSampleBufferError_Invalidated);
}

TEST(CMSampleBufferTests, AudioSampleTimingAndSize)
{
    // 16-bit stereo PCM uses 4 bytes per frame, so 1024 frames need 4096 bytes.
    auto format = CMFormatDescription::createAudio(AudioStreamBasicDescription::linearPCM16(48000, 2), kAudioChannelLayoutTag_Stereo);
    ASSERT_TRUE(format.has_value());
    auto sample = CMSampleBuffer::createAudio(*format, 1024, CMTimeMake(1, 2), std::vector<std::uint8_t>(1024 * 4));
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ((*sample)->numSamples(), 1024);
    EXPECT_EQ((*sample)->duration(), CMTimeMake(1024, 48000));
    // Each timing entry covers one sample, 1/48000, while the buffer's duration covers all 1024.
    EXPECT_EQ((*sample)->sampleTimingInfoArray().at(0).duration, CMTimeMake(1, 48000));
    EXPECT_EQ((*sample)->imageBuffer(), nullptr);

    // Half the bytes needed, so it is refused.
    auto shortData = CMSampleBuffer::createAudio(*format, 1024, CMTimeMake(0, 1), std::vector<std::uint8_t>(1024 * 2));
    ASSERT_FALSE(shortData.has_value());
    EXPECT_EQ(shortData.error().code(), kCMSampleBufferError_InvalidSampleData);
}

TEST(CMFormatDescriptionTests, AudioFormatsAreChecked)
{
    auto asbd = AudioStreamBasicDescription::linearPCM16(44100, 1);
    EXPECT_TRUE(CMFormatDescription::createAudio(asbd, kAudioChannelLayoutTag_Mono).has_value());
    // A stereo layout does not fit a one-channel description.
    EXPECT_FALSE(CMFormatDescription::createAudio(asbd, kAudioChannelLayoutTag_Stereo).has_value());
    auto wrongSize = asbd;
    // Four bytes per frame does not fit 16-bit mono, which needs 2.
    wrongSize.mBytesPerFrame = 4;
    EXPECT_FALSE(CMFormatDescription::createAudio(wrongSize).has_value());
    auto aac = asbd;
    aac.mFormatID = kAudioFormatMPEG4AAC;
    EXPECT_FALSE(CMFormatDescription::createAudio(aac).has_value());
    // A zero width is rejected.
    EXPECT_FALSE(CMFormatDescription::createVideo(corevideo::kCVPixelFormatType_32BGRA, 0, 10).has_value());
}
