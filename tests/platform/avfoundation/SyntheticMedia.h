/*
 * Builds sample buffers for tests. syntheticFrame fills a BGRA pixel buffer whose bytes depend on
 * the pixel's place and the frame index, then wraps it with a matching format description and a
 * 1/30 s duration. syntheticTone writes interleaved 16-bit PCM whose phase comes from the absolute
 * frame number. Buffers that start where the previous one ended therefore join the sine without a
 * jump.
 */
#pragma once
// Synthetic pictures (a moving gradient) and a sine tone as sample buffers, for writer tests.

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/corevideo/CVPixelBuffer.h"

namespace testing_support {

inline coremedia::CMSampleBufferRef syntheticFrame(int width, int height, int index, coremedia::CMTime time)
{
    auto pixels = corevideo::CVPixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels->row(y);
        for (int x = 0; x < width; ++x) {
            // Values wrap modulo 256, and the index shifts each channel: at index 1, pixel (0,0)
            // is B 4, G 2, R 8. Consecutive frames therefore differ.
            row[4 * x + 0] = static_cast<std::uint8_t>(x + index * 4);
            row[4 * x + 1] = static_cast<std::uint8_t>(y + index * 2);
            row[4 * x + 2] = static_cast<std::uint8_t>(index * 8);
            row[4 * x + 3] = 255;
        }
    }
    auto format = coremedia::CMFormatDescription::createForImageBuffer(*pixels);
    return coremedia::CMSampleBuffer::createReadyWithImageBuffer(pixels, *format,
        coremedia::CMSampleTimingInfo{coremedia::CMTimeMake(1, 30), time, coremedia::kCMTimeInvalid})
        .value();
}

// `frames` frames of a 440 Hz tone, 16-bit, starting at frame `firstFrame` of the tone (peak
// `amplitude` of 32767; 0 gives silence).
inline coremedia::CMSampleBufferRef syntheticTone(int sampleRate, int channels, int frames, std::int64_t firstFrame, coremedia::CMTime time,
    double amplitude = 12000)
{
    auto asbd = coremedia::AudioStreamBasicDescription::linearPCM16(sampleRate, static_cast<std::uint32_t>(channels));
    auto format = coremedia::CMFormatDescription::createAudio(asbd).value();
    std::vector<std::uint8_t> data(asbd.bytesForFrames(frames));
    auto* samples = reinterpret_cast<std::int16_t*>(data.data());
    for (int i = 0; i < frames; ++i) {
        // The phase uses firstFrame + i, not i, so that a tone split across buffers stays
        // continuous.
        double v = std::sin(2 * M_PI * 440.0 * double(firstFrame + i) / sampleRate);
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<std::int16_t>(v * amplitude);
    }
    return coremedia::CMSampleBuffer::createAudio(format, frames, time, std::move(data)).value();
}

} // namespace testing_support
