#include "platform/uikit/SignificantTimeChange.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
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

// The timer and its source; the source's handler holds it weakly.
struct SignificantTimeChangeWatcher::State {
    int timerFd = -1;
    Handler handler;
    std::shared_ptr<foundation::DispatchSource> source;

    ~State()
    {
        if (source)
            source->cancel();
        ::close(timerFd);
    }

    void timerReady()
    {
        std::uint64_t expirations = 0;
        const bool jumped = ::read(timerFd, &expirations, sizeof expirations) < 0 && errno == ECANCELED;
        // A cancellation stays until the timer is armed again; a timer that cannot be armed would
        // keep the descriptor readable, so the watcher stops rather than spin.
        if (!arm(timerFd))
            source->cancel();
        if (jumped && handler)
            handler();
    }
};

std::expected<std::unique_ptr<SignificantTimeChangeWatcher>, foundation::NSError> SignificantTimeChangeWatcher::start(
    std::shared_ptr<foundation::DispatchQueue> queue, Handler handler)
{
    auto state = std::make_shared<State>();
    state->timerFd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (state->timerFd < 0)
        return std::unexpected(systemError("timerfd_create"));
    if (!arm(state->timerFd))
        return std::unexpected(systemError("timerfd_settime"));
    state->handler = std::move(handler);
    state->source = foundation::DispatchSource::makeReadSource(state->timerFd, std::move(queue),
        [weak = std::weak_ptr<State>(state)] {
            if (auto self = weak.lock())
                self->timerReady();
        });
    if (!state->source)
        return std::unexpected(systemError("Watching the timer"));
    return std::unique_ptr<SignificantTimeChangeWatcher>(new SignificantTimeChangeWatcher(std::move(state)));
}

SignificantTimeChangeWatcher::SignificantTimeChangeWatcher(std::shared_ptr<State> state) : m_state(std::move(state)) {}

SignificantTimeChangeWatcher::~SignificantTimeChangeWatcher()
{
    m_state->source->cancel();
}

} // namespace uikit
