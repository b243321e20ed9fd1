#pragma once
// For tests of code that must keep working while the process exits: a detached thread (a queue's,
// a writer's) that logs while the program's static objects are being destroyed.
//
// holdExitUntil registers an exit handler. Exit handlers and static destructors run in reverse
// order of registration, so the handler runs after every static made later than the call has been
// destroyed, and keeps the process from ending until the thread's work has got far enough: what
// the thread does meanwhile touches only what is left, and a fault there (a read of freed memory,
// which AddressSanitizer reports) is seen before the process is gone. A thread that stops moving
// (hung on something destroyed) ends the process with code 3 after a generous watchdog.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/foundation/OSLog.h"

namespace testing_support {

enum class ExitHold {
    untilReached,  // until `progress` reaches `count`
    forMoreSteps,  // until `progress` has moved `count` past where it stood when the exit began
};

namespace detail {
inline std::atomic<bool> g_exitHeld{false};
inline std::atomic<long>* g_exitProgress = nullptr;
inline long g_exitCount = 0;
inline ExitHold g_exitHold = ExitHold::untilReached;

inline void holdExit()
{
    g_exitHeld = true;
    const long target = g_exitHold == ExitHold::untilReached ? g_exitCount : g_exitProgress->load() + g_exitCount;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_exitProgress->load() < target) {
        if (std::chrono::steady_clock::now() > deadline)
            std::_Exit(3);
        std::this_thread::yield();
    }
}
} // namespace detail

// Whether the exit has reached the handler (the statics made after holdExitUntil are gone): work
// that waits for it runs in what is left of the process.
inline bool exitIsHeld()
{
    return detail::g_exitHeld.load();
}

// `progress` must have static storage (it is read while the process exits). Once per process,
// before the statics under test are first used.
inline void holdExitUntil(std::atomic<long>& progress, long count, ExitHold hold)
{
    detail::g_exitProgress = &progress;
    detail::g_exitCount = count;
    detail::g_exitHold = hold;
    std::atexit(detail::holdExit);
}

// A sink that drops every record, for tests that log during exit and only check that nothing
// breaks.
class SilentSink : public foundation::LogSink {
public:
    void write(const foundation::LogRecord&) override {}
};

} // namespace testing_support
