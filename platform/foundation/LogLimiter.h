#pragma once
// Keeps a client of a socket from filling the log or the console: of the notes of one kind (a kind
// of refusal, a wait for a free slot), at most one is written a second, on the platform clock.
// Those that come within the second after it are held back; once the second is over, the latest of
// them is written with the count of the others, "… (and 1234 more like it in the last second)", and
// the next second counts from then. Each kind is limited on its own, so a flood of one kind hides
// no other. Kinds are the owner's fixed names, never outside text: each keeps a little state for
// the limiter's life.
//
// Lives on its owner's serial queue: notes are taken there, and what was held back is written
// from there when its second is over (asyncAfter). Owners keep it in a shared_ptr; what is held
// back when the last one goes is dropped.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"

namespace foundation {

class LogLimiter : public std::enable_shared_from_this<LogLimiter> {
public:
    // Writes one note's text, the count added where some were held back.
    using Write = std::function<void(const std::string& text)>;

    static constexpr double kSeconds = 1.0;

    static std::shared_ptr<LogLimiter> make(std::shared_ptr<DispatchQueue> queue);

    // Writes `text` through `write` now, or holds it back (see above). The limiter's queue only.
    void note(const std::string& kind, std::string text, Write write);
    // The same for a record of `log`.
    void log(const std::string& kind, const OSLog& log, OSLogType type, std::string text);

private:
    struct Private {};

public:
    LogLimiter(Private, std::shared_ptr<DispatchQueue> queue);

private:
    struct Kind {
        std::int64_t writtenAt = 0;
        bool written = false;
        std::size_t heldBack = 0;
        std::string latest;
        Write write;
    };
    void tellHeldBack(const std::string& kind);

    const std::shared_ptr<DispatchQueue> m_queue;
    std::map<std::string, Kind, std::less<>> m_kinds;
};

} // namespace foundation
