/*
 * Limits notes per kind on the owner's queue. note either writes at once or holds the text back.
 * The first note held back schedules tellHeldBack for the end of the second, which writes the
 * latest held text with a count.
 */
#include "platform/foundation/LogLimiter.h"

#include "platform/foundation/Clock.h"

namespace foundation {

std::shared_ptr<LogLimiter> LogLimiter::make(std::shared_ptr<DispatchQueue> queue)
{
    return std::make_shared<LogLimiter>(Private{}, std::move(queue));
}

LogLimiter::LogLimiter(Private, std::shared_ptr<DispatchQueue> queue) : m_queue(std::move(queue)) {}

void LogLimiter::note(const std::string& kind, std::string text, Write write)
{
    m_queue->assertCurrent();
    const std::int64_t now = Clock::current().monotonicNanos();
    const std::int64_t second = nanosFromSeconds(kSeconds);
    auto& entry = m_kinds[kind];
    // While anything is held back, new notes are held too, even past the second, until
    // tellHeldBack runs. Example: a note written at 0 s, then notes at 0.3, 0.5 and 0.8 s are
    // held; the call due 0.7 s after the first writes the 0.8 s text with "and 2 more".
    if (entry.heldBack == 0 && (!entry.written || now - entry.writtenAt >= second)) {
        entry.written = true;
        entry.writtenAt = now;
        write(text);
        return;
    }
    entry.latest = std::move(text);
    entry.write = std::move(write);
    // The first held back: the rest of the second is told once it is over.
    if (++entry.heldBack == 1)
        m_queue->asyncAfter(static_cast<double>(entry.writtenAt + second - now) / 1e9, [weak = weak_from_this(), kind] {
            if (auto self = weak.lock())
                self->tellHeldBack(kind);
        });
}

void LogLimiter::log(const std::string& kind, const OSLog& log, OSLogType type, std::string text)
{
    note(kind, std::move(text), [log, type](const std::string& line) { writeLog(log, type, line); });
}

void LogLimiter::tellHeldBack(const std::string& kind)
{
    m_queue->assertCurrent();
    auto found = m_kinds.find(kind);
    if (found == m_kinds.end() || found->second.heldBack == 0)
        return;
    auto& entry = found->second;
    auto text = std::move(entry.latest);
    if (entry.heldBack > 1)
        text += " (and " + std::to_string(entry.heldBack - 1) + " more like it in the last second)";
    const auto write = std::move(entry.write);
    // The entry is reset and writtenAt set to now before write runs, so the next second counts
    // from this write.
    entry.heldBack = 0;
    entry.write = nullptr;
    entry.writtenAt = Clock::current().monotonicNanos();
    write(text);
}

} // namespace foundation
