#pragma once
// Tells when the wall clock jumps (the user or the time service set it), which the platform's
// application object turns into UIApplicationSignificantTimeChangeNotification. On Linux a
// CLOCK_REALTIME timerfd armed with TFD_TIMER_CANCEL_ON_SET is cancelled by the kernel whenever
// the clock is set discontinuously; a thread of the watcher waits on it and calls the handler.
//
// The handler runs on the watcher's own thread, once per jump, with no lock held; the owner moves
// the news where it belongs (the application object posts it from the main queue). Destroying the
// watcher stops the thread and waits for it, so the handler never runs afterwards.

#include <expected>
#include <functional>
#include <memory>
#include <thread>

#include "platform/foundation/NSError.h"

namespace uikit {

class SignificantTimeChangeWatcher {
public:
    using Handler = std::function<void()>;

    // Starts watching; fails when the kernel offers no timerfd or eventfd.
    static std::expected<std::unique_ptr<SignificantTimeChangeWatcher>, foundation::NSError> start(Handler handler);

    ~SignificantTimeChangeWatcher();
    SignificantTimeChangeWatcher(const SignificantTimeChangeWatcher&) = delete;
    SignificantTimeChangeWatcher& operator=(const SignificantTimeChangeWatcher&) = delete;

private:
    SignificantTimeChangeWatcher(int timerFd, int stopFd, Handler handler);
    void run();

    int m_timerFd;
    int m_stopFd;
    Handler m_handler;
    std::thread m_thread;
};

} // namespace uikit
