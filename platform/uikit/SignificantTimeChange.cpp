#include "platform/uikit/SignificantTimeChange.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace uikit {

namespace {

foundation::NSError systemError(const char* what)
{
    int code = errno;
    return foundation::NSError::withDescription("NSPOSIXErrorDomain", code,
        std::string(what) + " failed: " + std::strerror(code));
}

// Arms the timer a year ahead: it is only there to be cancelled by a clock jump, and re-armed when
// it ever expires.
bool arm(int fd)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec spec{};
    spec.it_value.tv_sec = now.tv_sec + 365 * 24 * 3600;
    return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

} // namespace

std::expected<std::unique_ptr<SignificantTimeChangeWatcher>, foundation::NSError>
SignificantTimeChangeWatcher::start(Handler handler)
{
    int timerFd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFd < 0)
        return std::unexpected(systemError("timerfd_create"));
    if (!arm(timerFd)) {
        auto error = systemError("timerfd_settime");
        close(timerFd);
        return std::unexpected(error);
    }
    int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        auto error = systemError("eventfd");
        close(timerFd);
        return std::unexpected(error);
    }
    std::unique_ptr<SignificantTimeChangeWatcher> watcher(
        new SignificantTimeChangeWatcher(timerFd, stopFd, std::move(handler)));
    watcher->m_thread = std::thread([w = watcher.get()] { w->run(); });
    return watcher;
}

SignificantTimeChangeWatcher::SignificantTimeChangeWatcher(int timerFd, int stopFd, Handler handler)
    : m_timerFd(timerFd), m_stopFd(stopFd), m_handler(std::move(handler))
{
}

SignificantTimeChangeWatcher::~SignificantTimeChangeWatcher()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(m_stopFd, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    close(m_timerFd);
    close(m_stopFd);
}

void SignificantTimeChangeWatcher::run()
{
    pollfd fds[2] = {{m_timerFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    while (true) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents == 0)
            continue;
        std::uint64_t expirations = 0;
        bool jumped = read(m_timerFd, &expirations, sizeof expirations) < 0 && errno == ECANCELED;
        // A cancellation stays until the timer is armed again; a timer that cannot be armed would
        // keep the descriptor readable, so the watcher stops rather than spin.
        bool armed = arm(m_timerFd);
        if (jumped && m_handler)
            m_handler();
        if (!armed)
            return;
    }
}

} // namespace uikit
