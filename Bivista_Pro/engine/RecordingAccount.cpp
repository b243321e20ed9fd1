/*
 * Counts what happened to back-camera frames in relaxed atomics; only m_active uses release and
 * acquire, to arm and disarm the account. start resets every counter and then arms the account.
 * backFrame keeps times in microseconds, measured from the first frame, and tracks pauses and
 * discards. stop disarms the account and builds the report line.
 */
#include "Bivista_Pro/engine/RecordingAccount.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bivista {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

std::string secondsText(std::int64_t microseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(microseconds) / 1e6);
    return text;
}

} // namespace

void RecordingAccount::start()
{
    // The account is disarmed first, so a frame noted while the fields are reset is ignored; the
    // release store at the end makes the reset visible to backFrame's acquire load.
    m_active.store(false, kRelaxed);
    m_firstMicroseconds.store(-1, kRelaxed);
    m_lastMicroseconds.store(-1, kRelaxed);
    for (auto* count : {&m_frames, &m_atCapture, &m_atComposer, &m_discarded, &m_longestPause, &m_pausesOver100ms})
        count->store(0, kRelaxed);
    m_longestPauseAt.store(-1, kRelaxed);
    for (auto& at : m_discardedAt)
        at.store(-1, kRelaxed);
    for (auto& handed : m_handed)
        handed.store(0, kRelaxed);
    m_active.store(true, std::memory_order_release);
}

void RecordingAccount::backFrame(double seconds, Fate fate)
{
    if (!m_active.load(std::memory_order_acquire))
        return;
    // Example: 1.2345678 s rounds to 1234568 µs.
    const auto at = static_cast<std::int64_t>(std::llround(seconds * 1e6));
    std::int64_t first = -1;
    // The first frame claims the start time by swapping it in for -1. Every later frame fails that
    // swap and reads the stored start time instead.
    if (!m_firstMicroseconds.compare_exchange_strong(first, at, kRelaxed))
        first = m_firstMicroseconds.load(kRelaxed);
    else
        first = at;
    const auto last = m_lastMicroseconds.exchange(at, kRelaxed);
    // Example: frames at 1.000 s and 1.250 s give a pause of 250000 µs. That pause counts as over
    // 100 ms, and it is placed at the earlier frame's offset from the first frame.
    if (last >= 0 && at - last > m_longestPause.load(kRelaxed)) {
        m_longestPause.store(at - last, kRelaxed);
        m_longestPauseAt.store(last - first, kRelaxed);
    }
    if (last >= 0 && at - last > 100'000)
        m_pausesOver100ms.fetch_add(1, kRelaxed);
    m_frames.fetch_add(1, kRelaxed);
    if (fate == Fate::delivered)
        return;
    (fate == Fate::discardedAtCapture ? m_atCapture : m_atComposer).fetch_add(1, kRelaxed);
    // fetch_add returns the count before the increment, so the first kKeptTimes discards fill
    // slots 0 upward; any later discard is only counted.
    const auto discarded = m_discarded.fetch_add(1, kRelaxed);
    if (std::size_t(discarded) < kKeptTimes)
        m_discardedAt[std::size_t(discarded)].store(at - first, kRelaxed);
}

void RecordingAccount::handed(MediaOutput output)
{
    m_handed[static_cast<std::size_t>(output)].fetch_add(1, kRelaxed);
}

std::string RecordingAccount::stop()
{
    // exchange lets only the first stop after a start report anything; a second stop gives an
    // empty string.
    if (!m_active.exchange(false, kRelaxed))
        return {};
    const auto frames = m_frames.load(kRelaxed);
    std::string text = "Recording account: " + std::to_string(frames) + " back frames; discarded late "
        + std::to_string(m_atCapture.load(kRelaxed)) + " at the capture output and " + std::to_string(m_atComposer.load(kRelaxed))
        + " at the Composer";
    std::string times;
    for (const auto& at : m_discardedAt)
        if (const auto t = at.load(kRelaxed); t >= 0)
            times += (times.empty() ? "" : ", ") + secondsText(t);
    if (!times.empty())
        text += " (at " + times + " s)";
    text += "; not handed on";
    for (MediaOutput output : kAllMediaOutputs)
        if (const auto handed = m_handed[static_cast<std::size_t>(output)].load(kRelaxed); handed > 0)
            text += std::string(" ") + outputName(output) + " " + std::to_string(std::max<std::int64_t>(0, frames - handed));
    text += "; the camera's longest pause " + secondsText(m_longestPause.load(kRelaxed)) + " s at "
        + secondsText(std::max<std::int64_t>(0, m_longestPauseAt.load(kRelaxed))) + " s, "
        + std::to_string(m_pausesOver100ms.load(kRelaxed)) + " over 0.1 s";
    return text;
}

} // namespace bivista
