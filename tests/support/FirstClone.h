#pragma once
// Stops a child program at the start of its first clone: the moment it is about to make its first
// thread (or child process), while it still has one. Tests of what a program sets up before any
// thread look at it there (its signal dispositions in /proc), or send it a signal there, as a
// user's SIGTERM that comes while the program is still starting would arrive.
//
// The child asks for the trace between fork and exec (traceMe); the parent then runs it through
// its exec and its start-up one system call at a time (ptrace), so a program of a few hundred
// shared libraries takes a few tenths of a second longer to get there. Linux only; tests skip
// where ptrace is not allowed.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace testing_support {

// In the child, between fork and exec (async-signal-safe): asks the parent to trace it and stops
// until the parent has. False when the system refused.
bool traceMe();

enum class TraceStop {
    firstClone, // stopped at the entry of its first clone: one thread, nothing made yet
    exiting,    // it ends before making any: stopped at its exit, /proc still readable
    ended,      // gone (killed, or the trace failed); `exitStatus` tells how
    timedOut,   // neither within the time given (then killed)
};

// In the parent: runs the traced child (stopped in traceMe) until one of the stops above. The child
// stays stopped at firstClone and exiting; detach() lets it go on. `exitStatus` is set for ended
// (the status, or 128 + the signal).
TraceStop runToFirstClone(pid_t pid, double seconds, int* exitStatus = nullptr);
// Lets a child stopped by runToFirstClone go on untraced.
bool detachTrace(pid_t pid);

// A process's signal dispositions and threads, from /proc/PID/status.
struct SignalDispositions {
    std::uint64_t caught = 0;  // SigCgt
    std::uint64_t ignored = 0; // SigIgn
    int threads = 0;
    bool catches(int signal) const { return (caught >> (signal - 1)) & 1; }
    bool ignores(int signal) const { return (ignored >> (signal - 1)) & 1; }
    std::string describe() const;
};
std::optional<SignalDispositions> signalDispositions(pid_t pid);

} // namespace testing_support
