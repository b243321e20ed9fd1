/*
 * Checks the metadata item builders and the sample-buffer retiming helpers. locationMetadataItem
 * renders ISO 6709 text, creationDateMetadataItem writes a local time with its offset, and
 * softwareMetadataItem carries a name. offsettingTime and retimed copy a buffer with shifted
 * timing and log when they fail. at and videoAt build the inputs, and videoAt fills its timing in
 * the order duration, presentation, decode.
 */
#include <gtest/gtest.h>

#include "VeRorere/MovieMetadata.h"
#include "VeRorere/SampleBufferRetiming.h"
#include "platform/foundation/ISO8601.h"
#include "platform/foundation/OSLog.h"
#include "support/LogCapture.h"

using coremedia::CMTimeMake;

namespace {

// Only the coordinate and altitude are set; every other field keeps its default.
corelocation::CLLocation at(double latitude, double longitude, double altitude)
{
    corelocation::CLLocation location;
    location.coordinate = {latitude, longitude};
    location.altitude = altitude;
    return location;
}

coremedia::CMSampleBufferRef videoAt(coremedia::CMSampleTimingInfo timing)
{
    auto pixels = corevideo::CVPixelBuffer::create(8, 8);
    auto format = coremedia::CMFormatDescription::createForImageBuffer(*pixels);
    return coremedia::CMSampleBuffer::createReadyWithImageBuffer(pixels, *format, timing).value();
}

} // namespace

TEST(MovieMetadataTests, LocationTextIsISO6709)
{
    struct Case {
        corelocation::CLLocation location;
        const char* text;
    } cases[] = {
        {at(48.858370, 2.294481, 35.0), "+48.85837+002.29448+35.000/"},
        {at(-33.8568, 151.2153, 5), "-33.85680+151.21530+5.000/"},
        {at(0, -0.5, -12.25), "+00.00000-000.50000-12.250/"},
    };
    for (const auto& c : cases) {
        auto item = verorere::locationMetadataItem(c.location);
        EXPECT_EQ(item.stringValue(), c.text);
        EXPECT_EQ(item.keySpace, "mdta");
        EXPECT_EQ(item.identifier, avfoundation::AVMetadataIdentifierQuickTimeMetadataLocationISO6709);
    }
    // The creation date in local time with its offset, and read back as the same instant.
    const foundation::Date made{1'780'000'000.0};
    auto created = verorere::creationDateMetadataItem(made);
    EXPECT_EQ(created.identifier, avfoundation::AVMetadataIdentifierQuickTimeMetadataCreationDate);
    // Only the length is compared, since the local offset depends on the time zone. The round trip
    // below confirms the instant.
    EXPECT_EQ(created.stringValue().size(), std::string("2026-05-28T20:26:40+0000").size()) << created.stringValue();
    EXPECT_EQ(foundation::dateFromISO8601(created.stringValue()), made);
    auto software = verorere::softwareMetadataItem("Bivista");
    EXPECT_EQ(software.key, avfoundation::AVMetadataQuickTimeMetadataKeySoftware);
    EXPECT_EQ(software.identifier, avfoundation::AVMetadataIdentifierQuickTimeMetadataSoftware);
    EXPECT_EQ(software.stringValue(), "Bivista");
}

TEST(SampleBufferRetimingTests, OffsetMovesACopyAndKeepsTheDuration)
{
    auto buffer = videoAt({CMTimeMake(1, 30), CMTimeMake(10, 1), coremedia::kCMTimeInvalid});
    // With no offset, the same buffer object comes back rather than a copy.
    EXPECT_EQ(verorere::offsettingTime(buffer, std::nullopt), buffer);
    auto moved = verorere::offsettingTime(buffer, CMTimeMake(3, 2));
    ASSERT_NE(moved, buffer);
    // 10 + 3/2 = 17/2, while the duration stays 1/30.
    EXPECT_EQ(moved->presentationTimeStamp(), CMTimeMake(17, 2));
    EXPECT_EQ(moved->duration(), CMTimeMake(1, 30));
    EXPECT_FALSE(moved->decodeTimeStamp().isValid());
    // The copy shares the image buffer, and the original keeps its time.
    EXPECT_EQ(moved->imageBuffer(), buffer->imageBuffer());
    EXPECT_EQ(buffer->presentationTimeStamp(), CMTimeMake(10, 1));
    EXPECT_EQ(verorere::offsetTime(CMTimeMake(10, 1), CMTimeMake(3, 2)), CMTimeMake(17, 2));
    EXPECT_EQ(verorere::offsetTime(CMTimeMake(10, 1), std::nullopt), CMTimeMake(10, 1));
}

TEST(SampleBufferRetimingTests, DecodeTimeKeepsItsDistance)
{
    // The decode time is half a second before presentation. Moving presentation to 4 puts decode
    // at 7/2, keeping that distance.
    auto buffer = videoAt({CMTimeMake(1, 30), CMTimeMake(10, 1), CMTimeMake(19, 2)});
    auto moved = verorere::retimed(buffer, CMTimeMake(4, 1));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->presentationTimeStamp(), CMTimeMake(4, 1));
    EXPECT_EQ(moved->decodeTimeStamp(), CMTimeMake(7, 2));
}

TEST(SampleBufferRetimingTests, EveryEntryMovesByOneShift)
{
    auto format = coremedia::CMFormatDescription::createAudio(coremedia::AudioStreamBasicDescription::linearPCM16(48000, 1)).value();
    auto audio = coremedia::CMSampleBuffer::createAudio(format, 2, CMTimeMake(0, 1), std::vector<std::uint8_t>(4)).value();
    auto perSample = audio->copyWithNewTiming({{CMTimeMake(1, 48000), CMTimeMake(480, 48000), coremedia::kCMTimeInvalid},
                                                  {CMTimeMake(1, 48000), CMTimeMake(481, 48000), coremedia::kCMTimeInvalid}})
                         .value();
    // Both entries shift by the amount that brings the first to zero: 480/48000 becomes 0, and
    // 481/48000 becomes 1/48000.
    auto moved = verorere::retimed(perSample, CMTimeMake(0, 1));
    ASSERT_TRUE(moved);
    auto timing = moved->sampleTimingInfoArray();
    ASSERT_EQ(timing.size(), 2u);
    EXPECT_EQ(timing[0].presentationTimeStamp, CMTimeMake(0, 48000));
    EXPECT_EQ(timing[1].presentationTimeStamp, CMTimeMake(1, 48000));
}

TEST(SampleBufferRetimingTests, FailureIsPrintedAndTheOffsetFallsBack)
{
    auto buffer = videoAt({CMTimeMake(1, 30), CMTimeMake(10, 1), coremedia::kCMTimeInvalid});
    // An invalidated buffer makes retiming fail. retimed returns null, offsettingTime falls back
    // to the original buffer, and each failure prints one console line.
    buffer->invalidate();
    auto capture = testing_support::LogCapture::install();
    EXPECT_EQ(verorere::retimed(buffer, CMTimeMake(1, 1)), nullptr);
    EXPECT_EQ(verorere::offsettingTime(buffer, CMTimeMake(1, 1)), buffer);
    EXPECT_EQ(capture->consoleLines().size(), 2u);
    capture->uninstall();
}
