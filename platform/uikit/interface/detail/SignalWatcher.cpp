/*
 * Turns the process's stop requests into calls on the main thread by watching the descriptor that
 * ProcessSignals makes readable while a request waits.
 */
#include "platform/uikit/interface/detail/SignalWatcher.h"

#include <QSocketNotifier>

#include "platform/foundation/ProcessSignals.h"

namespace uikit::detail {

using foundation::ProcessSignals;

struct SignalWatcher::State {
    std::unique_ptr<QSocketNotifier> notifier;
};

SignalWatcher::SignalWatcher(std::function<void(int)> callback) : m_state(std::make_unique<State>())
{
    ProcessSignals::catchStopSignals();
    const int requests = ProcessSignals::stopRequests();
    // Without a descriptor no notifier is made and the callback is never called.
    if (requests < 0)
        return;
    // A request already waiting makes the descriptor readable: the notifier fires on the loop's
    // first turn.
    m_state->notifier = std::make_unique<QSocketNotifier>(requests, QSocketNotifier::Read);
    QObject::connect(m_state->notifier.get(), &QSocketNotifier::activated, m_state->notifier.get(),
        [callback = std::move(callback)] {
            // Drains every waiting request, one call per nonzero number; the notifier is also the
            // connection's context, so the connection ends with it.
            while (int number = ProcessSignals::takeStopRequest())
                callback(number);
        });
}

SignalWatcher::~SignalWatcher() = default;

} // namespace uikit::detail
