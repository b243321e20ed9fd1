#pragma once
// What became of the back camera's frames during one recording, said in the log when it stops, so
// that a lost frame can be placed without a debugger: how many came, how many were discarded late
// (at the capture output, at the Composer) and when the first few were, how many each movie was
// handed, and the camera's longest pause between two frames. The movie writers log what they
// refused and what they waited on themselves (category "AVAssetWriter").
//
// Threads: the back frames are noted on the video data outputs' queue, the rest on the Composer
// queue; every field is a relaxed atomic, and noting a frame allocates nothing.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "Bivista_Pro/engine/MediaOutput.h"

namespace bivista {

class RecordingAccount {
public:
    enum class Fate { delivered, discardedAtCapture, discardedAtComposer };

    // Composer queue: a recording starts (a fresh account) or stops (the account in one line, and
    // nothing more is noted until the next start).
    void start();
    std::string stop();
    // A back-camera frame at presentation time `seconds`, and what became of it at delivery.
    void backFrame(double seconds, Fate fate);
    // A frame handed to the writer of `output`.
    void handed(MediaOutput output);

private:
    static constexpr std::size_t kKeptTimes = 8;
    std::atomic<bool> m_active{false};
    std::atomic<std::int64_t> m_firstMicroseconds{-1};
    std::atomic<std::int64_t> m_lastMicroseconds{-1};
    std::atomic<std::int64_t> m_frames{0};
    std::atomic<std::int64_t> m_atCapture{0};
    std::atomic<std::int64_t> m_atComposer{0};
    std::atomic<std::int64_t> m_discarded{0};
    std::array<std::atomic<std::int64_t>, kKeptTimes> m_discardedAt{}; // microseconds into the recording
    std::atomic<std::int64_t> m_longestPause{0};
    std::atomic<std::int64_t> m_longestPauseAt{-1};
    std::atomic<std::int64_t> m_pausesOver100ms{0};
    std::array<std::atomic<std::int64_t>, 3> m_handed{}; // by MediaOutput
};

} // namespace bivista
