#pragma once
// The signal dispositions every program of ours takes in the first statement of its main, before
// it starts a thread or does any work: a signal that comes before them finds the default action,
// and SIGTERM's default ends the process with nothing saved.
//
// ignoreFileSizeSignal(): SIGXFSZ is ignored. A write past the file-size limit (RLIMIT_FSIZE, as
// `prlimit --fsize` or a shell's `ulimit -f` sets it) then fails with EFBIG, which the movie
// writer handles as it handles a full disk (the movies are closed at their last whole fragment and
// saved), where the default action would kill the process in the middle of a write. An ignored
// signal stays ignored across exec, so every program we start gets the default back first:
// resetForChildren() names the signals to reset (posix_spawnattr_setsigdefault, or SIG_DFL
// between fork and exec).
//
// ignoreBrokenPipeSignal(): SIGPIPE is ignored, by every program of ours. A console closed by its
// reader (`| head -n 2`, a terminal window closed under `2>&1 | tee`) then fails the write with
// EPIPE, which the console's writer gives up on (Console.h), where the default action would end the
// recording with nothing saved (and bivista-remote without the status that tells its answer). The
// sockets send with MSG_NOSIGNAL anyway. Reset for children like SIGXFSZ.
//
// catchStopSignals(): SIGTERM, SIGINT and SIGHUP (the terminal the program runs in closed) ask the
// program to stop; a SIGHUP already ignored when the program started (`nohup`) stays ignored, as
// the user asked the program to outlive its terminal. The handler only writes the signal's number
// into a pipe, so a request that comes while the program is still starting waits there until the
// program reads it (stopRequests(), takeStopRequest()), however early it came. Any stop signal
// within a second of the first request (the first the process ever caught, whether or not it has
// been read) is that same request, whichever signal it is, and adds nothing to the pipe: a terminal
// that closes sends SIGHUP twice within a millisecond (the kernel's, then the shell's to its job),
// `timeout` signals the program and then its process group, a logout may send SIGHUP and then
// SIGTERM. A SIGINT or SIGTERM a second or more after the first request ends the process at once
// with status 128 + its number: the user who asks again means it (so a quick double Ctrl+C is one
// request, and a third, later, ends the program). A SIGHUP never ends it at once: its terminal is
// gone, nobody is asking again. The handler keeps the first request's time (CLOCK_MONOTONIC) in a
// lock-free atomic. The handlers stay for the life of the process; a caught signal is reset to the
// default by exec, so children start with the default.
//
// Both are idempotent and may be called from any thread, though main's first statement is where
// they belong.

#include <signal.h>

namespace foundation {

struct ProcessSignals {
    static void ignoreFileSizeSignal();
    static void ignoreBrokenPipeSignal();
    static void catchStopSignals();

    // The read end of the requests' pipe (non-blocking, closed on exec): readable while a request
    // waits; -1 before catchStopSignals(), or when its pipe could not be made (the signals then
    // keep their default action, which is said on standard error).
    static int stopRequests();
    // The signal of the request that waits (SIGTERM, SIGINT or SIGHUP), taken; 0 when none waits.
    static int takeStopRequest();
    // Moves the first request's time `seconds` earlier, as if that much time had passed since it
    // came; nothing before the first request. For tests of the rule, which need no waiting.
    static void backdateStopRequestForTesting(double seconds);

    // The signals whose disposition a program we start must get back to the default.
    static sigset_t resetForChildren();
};

} // namespace foundation
