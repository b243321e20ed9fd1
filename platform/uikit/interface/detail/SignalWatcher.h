#pragma once
// Inside the interface layer only: SIGTERM and SIGINT as a call on the main thread. The first of
// them calls `onSignal` (with the signal's number) from Qt's event loop, so the program quits the
// orderly way; a second one ends the process at once with status 128 + its number, for a quit
// that hangs. The previous handlers come back when the watcher goes. One watcher at a time; make
// and destroy it on the main thread.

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
