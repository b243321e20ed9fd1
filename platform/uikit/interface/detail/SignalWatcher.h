#pragma once
// Inside the interface layer only: SIGTERM, SIGINT and SIGHUP as a call on the main thread. The
// handlers are foundation::ProcessSignals' (caught in the program's first statement, or here when
// it did not): the first signal, also one that came before the watcher, calls `onSignal` (with the
// signal's number) from Qt's event loop, so the program quits the orderly way. It is the only call:
// signals within a second of it are the same request (a closing terminal sends SIGHUP twice), and
// a SIGINT or SIGTERM a second or more later ends the process at once with status 128 + its
// number, for a quit that hangs (a SIGHUP never does; ProcessSignals has the rule). The handlers
// stay when the watcher goes (a signal then waits, unread). One watcher at a time; make and destroy
// it on the main thread.

#include <functional>
#include <memory>

namespace uikit::detail {

class SignalWatcher {
public:
    explicit SignalWatcher(std::function<void(int)> onSignal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace uikit::detail
