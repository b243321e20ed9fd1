#pragma once
// Real sources for profile devices, through libavdevice (loaded at the first device opened) and
// libavformat: a V4L2 camera (by its
// /dev/v4l/by-id path), a video file (played in a loop) and a PulseAudio source. Pictures come
// out as BGRA at the size asked for (scaled by libswscale); sound as interleaved 16-bit PCM at the
// rate and channel count asked for (converted by libswresample). Reads block until the source has
// data, so a real camera paces the pump as well. Used by the pump thread only.

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "platform/avfoundation/DeviceProfile.h"
#include "platform/corevideo/CVPixelBuffer.h"
#include "platform/foundation/NSError.h"

namespace avfoundation::detail {

class VideoReader {
public:
    // A V4L2 camera is asked for `width` × `height` at `framesPerSecond` first, and opened at its
    // own settings when it refuses them.
    static std::expected<std::unique_ptr<VideoReader>, foundation::NSError> open(const DeviceProfileSource& source,
        int width, int height, double framesPerSecond);
    ~VideoReader();
    // The next picture, scaled into `out`; false when the source failed (logged once).
    bool readFrame(corevideo::CVPixelBuffer& out);

private:
    VideoReader();
    struct State;
    std::unique_ptr<State> m_state;
};

class AudioReader {
public:
    static std::expected<std::unique_ptr<AudioReader>, foundation::NSError> open(const DeviceProfileSource& source,
        double sampleRate, int channels);
    ~AudioReader();
    // Exactly `frames` frames into `out`; false when the source failed.
    bool read(std::vector<std::int16_t>& out, int frames);

private:
    AudioReader();
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace avfoundation::detail
