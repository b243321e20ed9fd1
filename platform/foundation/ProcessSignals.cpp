#include "platform/foundation/ProcessSignals.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "platform/foundation/Console.h"

namespace foundation {

namespace {

// What the handler reads: plain lock-free atomics, nothing it could find half made.
std::atomic<int> g_writeEnd{-1};
std::atomic<int> g_readEnd{-1};
// When the first stop signal of the process's life came (nanoseconds of CLOCK_MONOTONIC), or
// kNoRequest. Never reset: the rule counts from the first request, not from the latest signal, so a
// stream of copies cannot put off forever the one that ends the process.
constexpr std::int64_t kNoRequest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kSameRequestNanoseconds = 1'000'000'000;
std::atomic<std::int64_t> g_firstRequest{kNoRequest};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the handler needs lock-free atomics");

// Async-signal-safe: clock_gettime, write and _exit, and lock-free atomics. Another stop signal
// may interrupt this one (the mask holds only the signal being handled); whichever stores its time
// first is the request, and the other, less than a second from it, is the same one.
void onStopSignal(int number)
{
    const int saved = errno;
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t at = std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    std::int64_t first = kNoRequest;
    if (g_firstRequest.compare_exchange_strong(first, at)) {
        const unsigned char byte = static_cast<unsigned char>(number);
        if (const int fd = g_writeEnd.load(); fd >= 0)
            (void)!::write(fd, &byte, 1);
    } else if (number != SIGHUP && at - first >= kSameRequestNanoseconds) {
        ::_exit(128 + number);
    }
    errno = saved;
}

} // namespace

void ProcessSignals::ignoreFileSizeSignal()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void ProcessSignals::ignoreBrokenPipeSignal()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void ProcessSignals::catchStopSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2] = {-1, -1};
        // Non-blocking both ways: the handler never waits on a full pipe (one byte is all it ever
        // writes there), and a reader asks without waiting.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            const int error = errno;
            ConsoleWriter::standardError().write(std::string("SIGTERM, SIGINT and SIGHUP cannot be caught: ") + std::strerror(error) + "\n");
            return;
        }
        g_readEnd.store(fds[0]);
        g_writeEnd.store(fds[1]);
        struct sigaction action {};
        action.sa_handler = &onStopSignal;
        sigemptyset(&action.sa_mask);
        // Restarted calls: the rest of the program does not expect EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
        // A hang-up ignored from the start (nohup) was asked to be outlived: it stays ignored.
        struct sigaction hangUp {};
        if (::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
            ::sigaction(SIGHUP, &action, nullptr);
    });
}

int ProcessSignals::stopRequests()
{
    return g_readEnd.load();
}

int ProcessSignals::takeStopRequest()
{
    const int fd = g_readEnd.load();
    if (fd < 0)
        return 0;
    unsigned char number = 0;
    ssize_t n = 0;
    while ((n = ::read(fd, &number, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? number : 0;
}

void ProcessSignals::backdateStopRequestForTesting(double seconds)
{
    const auto by = static_cast<std::int64_t>(seconds * 1e9);
    std::int64_t first = g_firstRequest.load();
    while (first != kNoRequest && !g_firstRequest.compare_exchange_weak(first, first - by)) {
    }
}

sigset_t ProcessSignals::resetForChildren()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGXFSZ);
    sigaddset(&signals, SIGPIPE);
    return signals;
}

} // namespace foundation
