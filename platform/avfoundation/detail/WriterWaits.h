#pragma once
// What one movie writer waited on, kept as it writes so that a lost picture can be explained: the
// longest encode, the longest write of the movie's data (on the writer's queue, and into the file
// on the file thread), the longest whole job of one sample, each with where in the movie it fell,
// and the pictures the writer turned away. Written by the writer's queue, the file thread and the
// writer's callers, read from any thread: every field is a relaxed atomic, so a reader may see a
// longest wait with the time of the one before it, which a log or a benchmark does not mind.
// Noting a wait reads nothing but these fields and allocates nothing.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace avfoundation::detail {

struct LongestWait {
    std::atomic<std::int64_t> nanoseconds{0};
    std::atomic<std::int64_t> atMicroseconds{-1}; // in the movie; -1 before the first

    // One writer thread per wait: a plain compare, no exchange loop.
    void note(std::chrono::steady_clock::duration took, std::int64_t movieMicroseconds)
    {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
        if (ns <= nanoseconds.load(std::memory_order_relaxed))
            return;
        nanoseconds.store(ns, std::memory_order_relaxed);
        atMicroseconds.store(movieMicroseconds, std::memory_order_relaxed);
    }
    double seconds() const { return double(nanoseconds.load(std::memory_order_relaxed)) / 1e9; }
    double movieTime() const
    {
        const auto at = atMicroseconds.load(std::memory_order_relaxed);
        return at < 0 ? -1 : double(at) / 1e6;
    }
};

// The most pictures an input's queue held at once, and where in the movie: how near the writer came
// to turning pictures away, which a recording that lost none still shows. Noted by the input's
// callers (any thread), hence the exchange loop.
struct DeepestQueue {
    std::atomic<std::int64_t> pictures{0};
    std::atomic<std::int64_t> atMicroseconds{-1};

    void note(std::int64_t depth, std::int64_t movieMicroseconds)
    {
        auto deepest = pictures.load(std::memory_order_relaxed);
        while (depth > deepest)
            if (pictures.compare_exchange_weak(deepest, depth, std::memory_order_relaxed)) {
                atMicroseconds.store(movieMicroseconds, std::memory_order_relaxed);
                return;
            }
    }
};

struct WriterWaits {
    LongestWait encode;
    LongestWait write;
    LongestWait fileWrite;
    LongestWait job;
    std::atomic<std::int64_t> jobs{0};
    std::atomic<std::int64_t> writeNanoseconds{0}; // in all, on the writer's queue
    std::atomic<std::int64_t> backlogPeak{0};      // bytes of the movie waiting for the file at most
    DeepestQueue deepestQueue;
    // Where the writer's queue is in the movie: the time of the sample it writes (microseconds).
    std::atomic<std::int64_t> movieMicroseconds{0};

    std::atomic<std::int64_t> picturesRefused{0};
    std::atomic<std::int64_t> soundRefused{0};
    std::atomic<std::int64_t> firstRefusedAtMicroseconds{-1};
    std::atomic<std::int64_t> lastLoggedNanoseconds{INT64_MIN}; // steady clock, of the last refusal logged

    std::int64_t now() const { return movieMicroseconds.load(std::memory_order_relaxed); }
};

} // namespace avfoundation::detail
