/*
 * Builds the recommended writer settings dictionaries and parses settings back into encoder
 * settings, refusing anything out of range with an error in the AVFoundation domain. Each reader
 * goes key by key through `number`, which tells an absent key from a usable number and from a
 * wrong value, and returns at the first problem. Optional keys that are absent fall back to
 * derived values: the bit rate scales with size and frame rate, and the key-frame interval follows
 * the frame rate. Channel layouts travel as a raw byte record whose first four bytes hold the tag.
 */
#include "platform/avfoundation/AVOutputSettings.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/avfoundation/detail/WriterSettings.h"

namespace avfoundation {

namespace {

constexpr const char* kSettingsErrorDomain = "AVFoundationErrorDomain";
constexpr long kInvalidOutputSettings = -11861; // the platform's "invalid output settings"

foundation::NSError invalid(const std::string& message)
{
    return foundation::NSError::withDescription(kSettingsErrorDomain, kInvalidOutputSettings, message);
}

// A number under `key`: none when absent; an error when present but not a number.
std::expected<std::optional<double>, foundation::NSError> number(const foundation::Dictionary& d, const char* key)
{
    auto it = d.find(key);
    if (it == d.end())
        return std::nullopt;
    // NaN and infinity count as not a number, so they give an error rather than being treated as
    // absent.
    if (auto n = it->second.number(); n && std::isfinite(*n))
        return n;
    return std::unexpected(invalid(std::string("The value of ") + key + " is not a number."));
}

} // namespace

foundation::Dictionary recommendedVideoSettings(int width, int height, double framesPerSecond)
{
    // The key frames come one second apart and frame reordering is off; the bit rate scales with
    // the picture size.
    foundation::Dictionary compression{
        {AVVideoAverageBitRateKey, static_cast<long long>(detail::scaledVideoBitRate(width, height, framesPerSecond))},
        {AVVideoExpectedSourceFrameRateKey, framesPerSecond},
        {AVVideoMaxKeyFrameIntervalDurationKey, 1.0},
        {AVVideoAllowFrameReorderingKey, false},
        {AVVideoProfileLevelKey, AVVideoProfileLevelH264HighAutoLevel},
        {AVVideoEncoderSpeedKey, kDefaultX264Preset},
    };
    return foundation::Dictionary{
        {AVVideoCodecKey, AVVideoCodecTypeH264},
        {AVVideoWidthKey, width},
        {AVVideoHeightKey, height},
        {AVVideoCompressionPropertiesKey, std::move(compression)},
    };
}

foundation::Dictionary recommendedAudioSettings(double sampleRate, int channels)
{
    // Any channel count other than 2 gets the mono tag.
    auto tag = channels == 2 ? coremedia::kAudioChannelLayoutTag_Stereo : coremedia::kAudioChannelLayoutTag_Mono;
    return foundation::Dictionary{
        {AVFormatIDKey, static_cast<long long>(coremedia::kAudioFormatMPEG4AAC)},
        {AVSampleRateKey, sampleRate},
        {AVNumberOfChannelsKey, channels},
        {AVChannelLayoutKey, channelLayoutData(tag)},
        {AVEncoderBitRateKey, static_cast<long long>(kDefaultAudioBitRatePerChannel * channels)},
    };
}

foundation::Data channelLayoutData(coremedia::AudioChannelLayoutTag tag)
{
    // The record as it lies in memory on a little-endian machine: tag, bitmap, description count.
    foundation::Data data(32, 0);
    // The tag is written least significant byte first; the bitmap and description count stay zero.
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<std::uint8_t>(tag >> (8 * i));
    return data;
}

std::optional<coremedia::AudioChannelLayoutTag> channelLayoutTag(const foundation::Data& data)
{
    // Twelve bytes cover the tag, the bitmap and the count; only the tag is read back, so this
    // inverts `channelLayoutData`.
    if (data.size() < 12)
        return std::nullopt;
    coremedia::AudioChannelLayoutTag tag = 0;
    for (int i = 0; i < 4; ++i)
        tag |= coremedia::AudioChannelLayoutTag(data[i]) << (8 * i);
    return tag;
}

namespace detail {

std::int64_t scaledVideoBitRate(int width, int height, double framesPerSecond)
{
    // A frame rate of zero or below is taken as 30.
    double pixels = double(width) * double(height) * (framesPerSecond > 0 ? framesPerSecond : 30);
    double reference = 1080.0 * 1920.0 * 30.0;
    const double scaled = double(kReferenceVideoBitRate) * pixels / reference;
    // For example, 1280×720 at 30 frames per second is 4/9 of the reference pixel rate, so it gets
    // 4/9 of the reference bit rate before clamping.
    return std::llround(std::clamp(scaled, double(kMinimumVideoBitRate), double(kMaximumVideoBitRate)));
}

std::expected<VideoEncoderSettings, foundation::NSError> readVideoSettings(const foundation::Dictionary& settings)
{
    VideoEncoderSettings out;
    auto codec = settings.find(AVVideoCodecKey);
    // A missing codec, one that is not text, or any other codec is refused.
    if (codec == settings.end() || !codec->second.text() || *codec->second.text() != AVVideoCodecTypeH264)
        return std::unexpected(invalid("The video settings need AVVideoCodecKey \"avc1\" (H.264)."));
    auto width = number(settings, AVVideoWidthKey);
    auto height = number(settings, AVVideoHeightKey);
    if (!width)
        return std::unexpected(width.error());
    if (!height)
        return std::unexpected(height.error());
    // The range is checked on the doubles before the casts below, so the casts cannot overflow.
    if (!*width || !*height || **width < 2 || **height < 2 || **width > 8192 || **height > 8192)
        return std::unexpected(invalid("The video settings need a width and a height between 2 and 8192."));
    out.width = static_cast<int>(**width);
    out.height = static_cast<int>(**height);
    // Comparing the cast back to the double catches fractions: 1920.5 becomes 1920 and differs,
    // while 1921 fails the even test.
    if (out.width % 2 || out.height % 2 || out.width != **width || out.height != **height)
        return std::unexpected(invalid("The video width and height must be even whole numbers."));

    foundation::Dictionary compression;
    // Without this key, compression stays empty and every value below takes its default.
    if (auto it = settings.find(AVVideoCompressionPropertiesKey); it != settings.end()) {
        if (!it->second.dictionary())
            return std::unexpected(invalid("AVVideoCompressionPropertiesKey must hold a dictionary."));
        compression = *it->second.dictionary();
    }
    auto rate = number(compression, AVVideoExpectedSourceFrameRateKey);
    if (!rate)
        return std::unexpected(rate.error());
    if (*rate) {
        // A rate outside 1 to 240 is refused; without the key, the default frame rate is kept.
        if (**rate < 1 || **rate > 240)
            return std::unexpected(invalid("The expected frame rate must lie between 1 and 240."));
        out.frameRate = **rate;
    }
    auto bitRate = number(compression, AVVideoAverageBitRateKey);
    if (!bitRate)
        return std::unexpected(bitRate.error());
    if (*bitRate && (**bitRate < kMinimumVideoBitRate || **bitRate > kMaximumVideoBitRate))
        return std::unexpected(invalid("The average bit rate must lie between 10 kbit/s and 400 Mbit/s."));
    // An explicit bit rate wins; otherwise it is derived from the size and the frame rate read
    // above, so this step must come after both.
    out.bitRate = *bitRate ? std::llround(**bitRate) : scaledVideoBitRate(out.width, out.height, out.frameRate);

    auto interval = number(compression, AVVideoMaxKeyFrameIntervalKey);
    auto intervalDuration = number(compression, AVVideoMaxKeyFrameIntervalDurationKey);
    if (!interval)
        return std::unexpected(interval.error());
    if (!intervalDuration)
        return std::unexpected(intervalDuration.error());
    // A frame count of at least 1 wins over a duration and is capped at 10000; 12.7 truncates to
    // 12.
    if (*interval && **interval >= 1) {
        out.keyFrameInterval = static_cast<int>(std::min(**interval, 10000.0));
    } else if (*intervalDuration && **intervalDuration > 0) {
        // The duration is capped at 100 seconds; for example, 0.5 s at 30 frames per second gives
        // an interval of 15, and the result is never below 1.
        out.keyFrameInterval = std::max(1, static_cast<int>(std::lround(std::min(**intervalDuration, 100.0) * out.frameRate)));
    } else {
        // With neither key set, there is one key frame per second of frames.
        out.keyFrameInterval = std::max(1, static_cast<int>(std::lround(out.frameRate)));
    }

    if (auto it = compression.find(AVVideoAllowFrameReorderingKey); it != compression.end()) {
        auto flag = it->second.boolean();
        if (!flag)
            return std::unexpected(invalid("AVVideoAllowFrameReorderingKey must be a Boolean."));
        out.allowFrameReordering = *flag;
    }
    if (auto it = compression.find(AVVideoProfileLevelKey); it != compression.end()) {
        // A value that is not text falls through to the error.
        const std::string* p = it->second.text();
        if (p && *p == AVVideoProfileLevelH264BaselineAutoLevel)
            out.profile = "baseline";
        else if (p && *p == AVVideoProfileLevelH264MainAutoLevel)
            out.profile = "main";
        else if (p && *p == AVVideoProfileLevelH264HighAutoLevel)
            out.profile = "high";
        else
            return std::unexpected(invalid("Unsupported AVVideoProfileLevelKey."));
    }
    out.preset = kDefaultX264Preset;
    if (auto it = compression.find(AVVideoEncoderSpeedKey); it != compression.end()) {
        static constexpr const char* presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow"};
        const std::string* p = it->second.text();
        bool known = false;
        // A value that is not text is never known, so `*p` below runs only when `p` is non-null.
        for (const char* name : presets)
            known = known || (p && *p == name);
        if (!known)
            return std::unexpected(invalid("Unknown encoder preset."));
        out.preset = *p;
    }
    return out;
}

std::expected<AudioEncoderSettings, foundation::NSError> readAudioSettings(const foundation::Dictionary& settings)
{
    AudioEncoderSettings out;
    auto format = number(settings, AVFormatIDKey);
    if (!format)
        return std::unexpected(format.error());
    // The format ID is compared as a number, so a missing key and any other format are both
    // refused.
    if (!*format || **format != double(coremedia::kAudioFormatMPEG4AAC))
        return std::unexpected(invalid("The audio settings need AVFormatIDKey kAudioFormatMPEG4AAC."));
    auto rate = number(settings, AVSampleRateKey);
    if (!rate)
        return std::unexpected(rate.error());
    // The floor test refuses fractions such as 44100.5.
    if (!*rate || **rate < 8000 || **rate > 96000 || std::floor(**rate) != **rate)
        return std::unexpected(invalid("The audio sample rate must be a whole number between 8000 and 96000."));
    out.sampleRate = static_cast<int>(**rate);
    auto channels = number(settings, AVNumberOfChannelsKey);
    if (!channels)
        return std::unexpected(channels.error());
    if (!*channels || (**channels != 1 && **channels != 2))
        return std::unexpected(invalid("The audio settings need 1 or 2 channels."));
    out.channels = static_cast<int>(**channels);
    if (auto it = settings.find(AVChannelLayoutKey); it != settings.end()) {
        const foundation::Data* data = it->second.data();
        auto tag = data ? channelLayoutTag(*data) : std::nullopt;
        // The low 16 bits of the tag must equal the channel count; unreadable data is refused like
        // a mismatch.
        if (!tag || (*tag & 0xFFFFu) != std::uint32_t(out.channels))
            return std::unexpected(invalid("The channel layout does not match the number of channels."));
    }
    auto bitRate = number(settings, AVEncoderBitRateKey);
    auto perChannel = number(settings, AVEncoderBitRatePerChannelKey);
    if (!bitRate)
        return std::unexpected(bitRate.error());
    if (!perChannel)
        return std::unexpected(perChannel.error());
    // A total bit rate wins over a per-channel one; for example, 64000 per channel on 2 channels
    // gives 128000.
    double chosen = *bitRate ? **bitRate : (*perChannel ? **perChannel * out.channels : double(kDefaultAudioBitRatePerChannel * out.channels));
    // The range is checked on whichever value was chosen, defaults included.
    if (chosen < 8000 || chosen > 640'000)
        return std::unexpected(invalid("The audio bit rate must lie between 8 and 640 kbit/s."));
    out.bitRate = std::llround(chosen);
    return out;
}

} // namespace detail

} // namespace avfoundation
