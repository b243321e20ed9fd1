#pragma once
// The writer inputs' output settings read into plain values, with every check made once, before
// anything is opened (see AVOutputSettings.h for the keys and their rules).

#include <cstdint>
#include <expected>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace avfoundation::detail {

struct VideoEncoderSettings {
    int width = 0;
    int height = 0;
    std::int64_t bitRate = 0;
    double frameRate = 30;
    int keyFrameInterval = 30; // frames
    bool allowFrameReordering = false;
    std::string profile = "high";
    std::string preset;
    bool operator==(const VideoEncoderSettings&) const = default;
};

struct AudioEncoderSettings {
    int sampleRate = 0;
    int channels = 0;
    std::int64_t bitRate = 0;
    bool operator==(const AudioEncoderSettings&) const = default;
};

std::expected<VideoEncoderSettings, foundation::NSError> readVideoSettings(const foundation::Dictionary& settings);
std::expected<AudioEncoderSettings, foundation::NSError> readAudioSettings(const foundation::Dictionary& settings);

// The bit rate of the reference (10 Mbit/s for 1080×1920 at 30 fps) scaled by pixel count and
// rate, kept within kMinimumVideoBitRate…kMaximumVideoBitRate.
std::int64_t scaledVideoBitRate(int width, int height, double framesPerSecond);

} // namespace avfoundation::detail
