#pragma once
// Tells when the wall clock jumps (the user or the time service set it), which the platform's
// application object turns into UIApplicationSignificantTimeChangeNotification. On Linux a
// CLOCK_REALTIME timerfd armed with TFD_TIMER_CANCEL_ON_SET is cancelled by the kernel whenever
// the clock is set discontinuously; the watcher watches it with a DispatchSource. The timer is
// the kernel's, on the real clock: a manual clock cannot move it.
//
// The handler runs on `queue`, once per jump. Destroying the watcher stops it: from `queue`, the
// handler never runs afterwards; from another thread, a call under way may finish.

#include <expected>
#include <functional>
#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchSource.h"
#include "platform/foundation/NSError.h"

namespace uikit {

class SignificantTimeChangeWatcher {
public:
    using Handler = std::function<void()>;

    // Starts watching; fails when the kernel offers no timerfd.
    static std::expected<std::unique_ptr<SignificantTimeChangeWatcher>, foundation::NSError> start(
        std::shared_ptr<foundation::DispatchQueue> queue, Handler handler);

    ~SignificantTimeChangeWatcher();
    SignificantTimeChangeWatcher(const SignificantTimeChangeWatcher&) = delete;
    SignificantTimeChangeWatcher& operator=(const SignificantTimeChangeWatcher&) = delete;

private:
    struct State;
    explicit SignificantTimeChangeWatcher(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace uikit
