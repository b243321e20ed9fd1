#pragma once
// The output-settings dictionaries of the movie writer's inputs: their keys (the platform's names
// and values) and what the writer does with each, plus the settings a capture output recommends.
//
// Video (H.264 through libx264, always 4:2:0, High profile by default):
//   AVVideoCodecKey            required, "avc1" (AVVideoCodecTypeH264); anything else is refused
//   AVVideoWidthKey/HeightKey  required, positive and even: the encoded size (the pictures are
//                              scaled to it when they differ)
//   AVVideoCompressionPropertiesKey, a dictionary, all optional:
//     AVVideoAverageBitRateKey               bits per second, 10 kbit/s to 400 Mbit/s (default:
//                                            scaled from 10 Mbit/s for 1080×1920 at 30 frames per
//                                            second by pixel rate, kept within that range)
//     AVVideoExpectedSourceFrameRateKey      frames per second the caller delivers (default 30)
//     AVVideoMaxKeyFrameIntervalKey          frames between key frames (wins over the duration)
//     AVVideoMaxKeyFrameIntervalDurationKey  seconds between key frames (default 1)
//     AVVideoAllowFrameReorderingKey         false or absent: no B-frames; true: x264's own choice
//     AVVideoProfileLevelKey                 "H264_Baseline_AutoLevel", "H264_Main_AutoLevel" or
//                                            "H264_High_AutoLevel" (default)
//     AVVideoEncoderSpeedKey                 the x264 preset name (default kDefaultX264Preset)
// Audio (AAC-LC through FFmpeg's own encoder):
//   AVFormatIDKey              required, kAudioFormatMPEG4AAC ('aac ')
//   AVSampleRateKey            required, 8000…96000
//   AVNumberOfChannelsKey      required, 1 or 2
//   AVChannelLayoutKey         optional, a 32-byte channel-layout record as data; its tag must
//                              name the channel count (mono 0x640001, stereo 0x650002)
//   AVEncoderBitRateKey        optional, bits per second (default 128 kbit/s per channel)
//   AVEncoderBitRatePerChannelKey  optional, bits per second and channel
// A key the writer does not know is ignored; a known key with a value of the wrong kind or out of
// range makes the input refuse the settings (AVAssetWriter::addRefusal says why).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/coremedia/CMFormatDescription.h"
#include "platform/foundation/PropertyList.h"

namespace avfoundation {

inline constexpr const char* AVVideoCodecKey = "AVVideoCodecKey";
inline constexpr const char* AVVideoCodecTypeH264 = "avc1";
inline constexpr const char* AVVideoWidthKey = "AVVideoWidthKey";
inline constexpr const char* AVVideoHeightKey = "AVVideoHeightKey";
inline constexpr const char* AVVideoCompressionPropertiesKey = "AVVideoCompressionPropertiesKey";
inline constexpr const char* AVVideoAverageBitRateKey = "AverageBitRate";
inline constexpr const char* AVVideoExpectedSourceFrameRateKey = "ExpectedFrameRate";
inline constexpr const char* AVVideoMaxKeyFrameIntervalKey = "MaxKeyFrameInterval";
inline constexpr const char* AVVideoMaxKeyFrameIntervalDurationKey = "MaxKeyFrameIntervalDuration";
inline constexpr const char* AVVideoAllowFrameReorderingKey = "AllowFrameReordering";
inline constexpr const char* AVVideoProfileLevelKey = "ProfileLevel";
inline constexpr const char* AVVideoProfileLevelH264BaselineAutoLevel = "H264_Baseline_AutoLevel";
inline constexpr const char* AVVideoProfileLevelH264MainAutoLevel = "H264_Main_AutoLevel";
inline constexpr const char* AVVideoProfileLevelH264HighAutoLevel = "H264_High_AutoLevel";
inline constexpr const char* AVVideoEncoderSpeedKey = "BivistaEncoderPreset";

inline constexpr const char* AVFormatIDKey = "AVFormatIDKey";
inline constexpr const char* AVSampleRateKey = "AVSampleRateKey";
inline constexpr const char* AVNumberOfChannelsKey = "AVNumberOfChannelsKey";
inline constexpr const char* AVChannelLayoutKey = "AVChannelLayoutKey";
inline constexpr const char* AVEncoderBitRateKey = "AVEncoderBitRateKey";
inline constexpr const char* AVEncoderBitRatePerChannelKey = "AVEncoderBitRatePerChannelKey";

// The x264 preset of the default settings: three 1080×1920 writers at 30 frames per second on two
// cores allow about 22 ms of CPU per picture and writer, and only "ultrafast" fits. With the
// writer's own BGRA to 4:2:0 conversion (about 2–3 ms a picture) and the preset's CAVLC coder,
// bench/writer on a shared, loaded machine gives 17–19 ms ("ultrafast" with CABAC 21–23 ms;
// "superfast" 39–44 ms, "veryfast" 45–55 ms, measured with the older conversion).
inline constexpr const char* kDefaultX264Preset = "ultrafast";
inline constexpr std::int64_t kReferenceVideoBitRate = 10'000'000; // 1080×1920 at 30 fps
// The video bit rates the writer takes. The recommended settings of every picture size and frame
// rate a device profile may have lie within them (16×16 at 1 frame per second would scale to
// 41 bit/s, 7680×4320 at 240 to 1.3 Gbit/s).
inline constexpr std::int64_t kMinimumVideoBitRate = 10'000;
inline constexpr std::int64_t kMaximumVideoBitRate = 400'000'000;
inline constexpr std::int64_t kDefaultAudioBitRatePerChannel = 128'000;

// The settings a video data output recommends for a QuickTime movie of its pictures; the writer
// takes them for every size and rate a device profile allows.
foundation::Dictionary recommendedVideoSettings(int width, int height, double framesPerSecond = 30);
// The settings an audio data output recommends: AAC at the capture rate, 128 kbit/s per channel.
foundation::Dictionary recommendedAudioSettings(double sampleRate, int channels);

// The 32-byte channel-layout record (tag, bitmap 0, no descriptions) as data, and its tag back.
foundation::Data channelLayoutData(coremedia::AudioChannelLayoutTag tag);
std::optional<coremedia::AudioChannelLayoutTag> channelLayoutTag(const foundation::Data& data);

} // namespace avfoundation
