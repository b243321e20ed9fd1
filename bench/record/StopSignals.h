#pragma once
// SIGTERM and SIGINT for a program that must stop its work cleanly: the first one asks it to stop
// (requested() becomes true and a line on standard error says so); a second one ends the process
// at once with status 128 + the signal, as the user who sends it again means.
//
// The handler does nothing but write the signal's number into a pipe (and _exit on the second);
// a watcher thread reads the pipe, so everything else happens outside the handler. One object per
// process, made on the main thread before the work starts; its destructor stops and joins the
// watcher and puts the former handlers back.

#include <atomic>
#include <csignal>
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
    void watch();

    int m_pipe[2] = {-1, -1};
    struct sigaction m_formerTerm {};
    struct sigaction m_formerInt {};
    std::atomic<bool> m_requested{false};
    std::atomic<int> m_signal{0};
    std::thread m_watcher;
};

} // namespace bivista::record
