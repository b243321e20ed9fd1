#pragma once
// SIGTERM, SIGINT and SIGHUP for a program that must stop its work cleanly: the first one asks it to stop
// (requested() becomes true and a line on standard error says so). Others within a second of it
// are the same request (a closing terminal's two SIGHUPs, `timeout`'s two SIGTERMs); a SIGINT or
// SIGTERM a second or more later ends the process at once with status 128 + the signal, as the
// user who sends it again means; a SIGHUP never does (foundation::ProcessSignals has the rule).
//
// The handlers are foundation::ProcessSignals', caught in main's first statement, so a signal that
// came while the program was still starting is a request waiting here: the constructor takes it
// at once (requested() is true when it returns), and a watcher thread takes the later ones. One
// object per process, made on the main thread before the work starts; its destructor stops and
// joins the watcher. The handlers stay: a signal during the program's last steps still never kills
// it half way (a SIGINT or SIGTERM a second after the first does).

#include <atomic>
#include <thread>

namespace bivista::record {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether a stop was asked for; any thread.
    bool requested() const { return m_requested.load(); }
    // The signal that asked (0 before one did).
    int signal() const { return m_signal.load(); }

private:
    void take(int number);
    void watch();

    int m_quit[2] = {-1, -1};
    std::atomic<bool> m_requested{false};
    std::atomic<int> m_signal{0};
    std::thread m_watcher;
};

} // namespace bivista::record
