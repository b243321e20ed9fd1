#include "bench/record/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace bivista::record {

namespace {

// The write end of the pipe and the signals seen so far, for the handler.
std::atomic<int> g_pipe{-1};
std::atomic<int> g_signals{0};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

void onSignal(int number)
{
    if (g_signals.fetch_add(1) > 0)
        ::_exit(128 + number);
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (int fd = g_pipe.load(); fd >= 0)
        (void)!::write(fd, &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals()
{
    if (::pipe2(m_pipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "bivista-record: signals cannot be watched: %s\n", std::strerror(errno));
        return;
    }
    g_signals.store(0);
    g_pipe.store(m_pipe[1]);
    m_watcher = std::thread([this] { watch(); });
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: the rest of the program does not expect EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_formerTerm);
    ::sigaction(SIGINT, &action, &m_formerInt);
}

StopSignals::~StopSignals()
{
    if (!m_watcher.joinable())
        return;
    ::sigaction(SIGTERM, &m_formerTerm, nullptr);
    ::sigaction(SIGINT, &m_formerInt, nullptr);
    g_pipe.store(-1);
    const unsigned char quit = 0;
    (void)!::write(m_pipe[1], &quit, 1);
    m_watcher.join();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void StopSignals::watch()
{
    for (;;) {
        unsigned char number = 0;
        const auto n = ::read(m_pipe[0], &number, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || number == 0)
            return;
        m_signal.store(number);
        m_requested.store(true);
        std::fprintf(stderr, "bivista-record: %s: stopping and saving what was recorded; a second signal ends at once\n",
            number == SIGTERM ? "SIGTERM" : number == SIGINT ? "SIGINT" : ("signal " + std::to_string(number)).c_str());
    }
}

} // namespace bivista::record
