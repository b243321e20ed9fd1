#pragma once
// How a recording closes a gap in its pictures without tearing sound and picture apart.
//
// When the back camera stalls while the microphones go on, the next recorded frame comes much
// later than the last one written, but the audio queued meanwhile still starts where the written
// audio ended. Writing both as they are would leave the sound ahead of the picture for the rest of
// the movie. So from the first frame that comes a stall after the last one (more than
// `kSignificantLag` seconds, or two frame durations at a rate too low for that to mean a stall),
// the queued back audio that starts before the frame is dropped, except for as many of its newest
// buffers as it takes to leave the frame at least one frame duration after the last written one;
// from then on every buffer is written earlier by the time dropped (the offset). Taking out the
// whole audio gap would write that frame only the audio's own rounding after the last one, a few
// milliseconds: a decoding time that barely moves, which muxers refuse and players drop or double.
// Keeping that little more of the older audio costs nothing: sound and picture still meet within a
// buffer, and the sound has no hole. The front microphone's queue keeps as many of its newest
// buffers as the back one keeps.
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

    // A frame this many seconds after the last written one is a stall to compensate (or two frame
    // durations, where that is longer).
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

    // Nothing to do until both a picture and some audio have been written. `frameDuration` is the
    // back camera's nominal one (1 / its frame rate): the least step the frame may be written at.
    static DriftCompensation decide(coremedia::CMTime currentVideoTime, std::optional<coremedia::CMTime> lastVideoRecordedEndTime,
        std::optional<coremedia::CMTime> lastAudioRecordedEndTime, std::span<const coremedia::CMSampleBufferRef> backAudio,
        std::size_t frontAudioCount, std::optional<coremedia::CMTime> offset, coremedia::CMTime frameDuration);

    // The lines of this decision: none without a lag; the lag, then the abort or the correction.
    void log() const;
};

} // namespace bivista
