#include "platform/uikit/interface/detail/SignalWatcher.h"

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace uikit::detail {

namespace {

int g_writeFd = -1;
std::atomic<bool> g_received{false};

void onSignal(int number)
{
    if (g_received.exchange(true))
        ::_exit(128 + number);
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] auto written = ::write(g_writeFd, &byte, 1);
}

} // namespace

struct SignalWatcher::State {
    int fds[2] = {-1, -1};
    struct sigaction previousTerm{};
    struct sigaction previousInt{};
    std::unique_ptr<QSocketNotifier> notifier;
};

SignalWatcher::SignalWatcher(std::function<void(int)> callback) : m_state(std::make_unique<State>())
{
    if (::pipe2(m_state->fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_writeFd = m_state->fds[1];
    g_received = false;
    m_state->notifier = std::make_unique<QSocketNotifier>(m_state->fds[0], QSocketNotifier::Read);
    QObject::connect(m_state->notifier.get(), &QSocketNotifier::activated, m_state->notifier.get(),
        [fd = m_state->fds[0], callback = std::move(callback)] {
            unsigned char byte = 0;
            while (::read(fd, &byte, 1) == 1)
                callback(byte);
        });
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_state->previousTerm);
    ::sigaction(SIGINT, &action, &m_state->previousInt);
}

SignalWatcher::~SignalWatcher()
{
    if (m_state->fds[0] < 0)
        return;
    ::sigaction(SIGTERM, &m_state->previousTerm, nullptr);
    ::sigaction(SIGINT, &m_state->previousInt, nullptr);
    m_state->notifier.reset();
    ::close(m_state->fds[0]);
    ::close(m_state->fds[1]);
    g_writeFd = -1;
}

} // namespace uikit::detail
