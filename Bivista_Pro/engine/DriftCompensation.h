#pragma once
// How a recording closes a gap in its pictures without tearing sound and picture apart.
//
// When the back camera stalls while the microphones go on, the next recorded frame comes much
// later than the last one written, but the audio queued meanwhile still starts where the written
// audio ended. Writing both as they are would leave the sound ahead of the picture for the rest of
// the movie. So from the first frame more than `kSignificantLag` seconds after the last one, the
// queued back audio that starts before the frame is dropped, except for as many of its newest
// buffers as it takes to make the gap the audio keeps smaller than the gap of the pictures; from
// then on every buffer is written earlier by the time dropped (the offset). The front microphone's
// queue keeps as many of its newest buffers as the back one keeps.
//
// `decide` only reads: it says what to drop and the new offset, or why nothing can be done, and
// `log` writes the lines the recording has always written about it (console and "App" log).

#include <cstddef>
#include <optional>
#include <span>

#include "platform/coremedia/CMSampleBuffer.h"

namespace bivista {

struct DriftCompensation {
    enum class Outcome {
        noLag,             // the frame follows the last one closely enough; nothing to do
        allEmpty,          // no back audio queued at all: nothing can be taken back
        nothingToBorrow,   // even keeping every queued buffer leaves the audio gap too wide
        compensated,
    };

    // A frame this many seconds after the last written one is a stall to compensate.
    static constexpr double kSignificantLag = 0.3;

    Outcome outcome = Outcome::noLag;
    coremedia::CMTime currentVideoTime;
    coremedia::CMTime lastVideoRecordedEndTime;
    coremedia::CMTime lastAudioRecordedEndTime;
    // When compensated: the back buffers to drop from the front of the queue, and the front buffers.
    std::size_t backAudioDropped = 0;
    std::size_t frontAudioDropped = 0;
    std::size_t backAudioKept = 0;
    std::size_t frontAudioKept = 0;
    // The time this correction takes out, and the total with the earlier ones.
    coremedia::CMTime newOffset;
    coremedia::CMTime totalOffset;

    // Nothing to do until both a picture and some audio have been written.
    static DriftCompensation decide(coremedia::CMTime currentVideoTime, std::optional<coremedia::CMTime> lastVideoRecordedEndTime,
        std::optional<coremedia::CMTime> lastAudioRecordedEndTime, std::span<const coremedia::CMSampleBufferRef> backAudio,
        std::size_t frontAudioCount, std::optional<coremedia::CMTime> offset);

    // The lines of this decision: none without a lag; the lag, then the abort or the correction.
    void log() const;
};

} // namespace bivista
