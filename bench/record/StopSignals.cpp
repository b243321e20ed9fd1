/*
 * Reports stop signals to the rest of the program through the atomics that requested() and
 * signal() read. The constructor takes a request that arrived during startup. It then opens a pipe
 * and starts a thread that polls the ProcessSignals descriptor together with the pipe's read end,
 * passing each request to take(). The destructor writes one byte to the pipe to wake that thread,
 * then joins it.
 */
#include "bench/record/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/foundation/Console.h"
#include "platform/foundation/ProcessSignals.h"

namespace bivista::record {

using foundation::ConsoleWriter;
using foundation::ProcessSignals;

StopSignals::StopSignals()
{
    // Already done by main's first statement; here for a program that forgot.
    ProcessSignals::catchStopSignals();
    if (int early = ProcessSignals::takeStopRequest())
        take(early);
    // With no descriptor to watch, no thread starts, so the destructor finds it not joinable and
    // returns.
    if (ProcessSignals::stopRequests() < 0)
        return;
    if (::pipe2(m_quit, O_CLOEXEC) != 0) {
        ConsoleWriter::standardError().write(std::string("bivista-record: signals cannot be watched: ") + std::strerror(errno) + "\n");
        return;
    }
    m_watcher = std::thread([this] {
        // Unnamed, it would take the program's name and pass for the main thread.
        pthread_setname_np(pthread_self(), "Stop signals");
        watch();
    });
}

StopSignals::~StopSignals()
{
    if (!m_watcher.joinable())
        return;
    const unsigned char quit = 0;
    (void)!::write(m_quit[1], &quit, 1);
    m_watcher.join();
    ::close(m_quit[0]);
    ::close(m_quit[1]);
}

void StopSignals::take(int number)
{
    // The signal is stored before the flag, so a reader that sees requested() true also gets a
    // nonzero signal().
    m_signal.store(number);
    m_requested.store(true);
    const char* abbreviation = ::sigabbrev_np(number);
    const std::string name = abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
    ConsoleWriter::standardError().write("bivista-record: " + name + ": stopping and saving what was recorded; SIGINT or SIGTERM again a second or more from now ends at once\n");
}

void StopSignals::watch()
{
    for (;;) {
        pollfd fds[2] = {{ProcessSignals::stopRequests(), POLLIN, 0}, {m_quit[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Quitting wins over a request that is ready at the same moment.
        if (fds[1].revents != 0)
            return;
        if (int number = ProcessSignals::takeStopRequest())
            take(number);
    }
}

} // namespace bivista::record
