#pragma once
// The programs' consoles (standard output and standard error), which nothing that runs a recording
// may wait on or die of: the user decides where they go, and a pipe whose reader has ended, a pipe
// nobody reads, a terminal held with Ctrl+S, /dev/full or a closed descriptor are all places they
// may go.
//
// openClosedStandardDescriptors(): the first statement of a program's main. A program started with
// descriptor 0, 1 or 2 closed hands that number to the first pipe or file it makes (the stop
// requests' pipe first), and then writes its console lines into that pipe or reads them back as
// input. Each one closed is opened on /dev/null (on the root folder, whose reads and writes fail,
// where /dev/null cannot be opened), so the numbers are never free.
//
// ConsoleWriter: console text written by a thread of its own ("Console", one per writer), so that
// a caller (a frame-carrying queue logging a line, the main thread) never waits on a console that
// takes nothing. Up to `limit` bytes wait their turn; a line beyond that is dropped and counted, and
// where the gap is, once there is room again or at the next flush, a line says how many went: a
// console that takes text again before the program ends gets that line after the last one kept.
// The text is written in pieces of at most 4 KiB, cut after a line where one fits, so that a flush
// sees a slow console taking text as progress. A write that fails (EPIPE, with SIGPIPE ignored;
// ENOSPC; EBADF) drops the text it held, and the next text is tried. The two standard writers are
// never destroyed, and the first one made has everything they hold written when the program exits
// (flushConsoles).
//
// Every line the window and bivista-record print goes through these two writers: the log, printed
// lines, Qt's messages, FFmpeg's and libpng's (through the log), usage and help texts, and
// bivista-record's report (writeAndWait). kPatience is how long any wait on a console lasts while
// it takes nothing.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/foundation/NSError.h"

namespace foundation {

void openClosedStandardDescriptors();

class ConsoleWriter {
public:
    // How long a wait on a console lasts while it takes nothing: then the wait gives up.
    static constexpr std::chrono::milliseconds kPatience{1000};

    explicit ConsoleWriter(int fd, std::size_t limit = std::size_t(1) << 20);
    // Writes what is still waiting (as flush does), then stops the thread. Only for a writer whose
    // console takes text or fails: a thread held by its console cannot be stopped.
    ~ConsoleWriter();
    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;

    // Queues `text` (whole lines, each ending in a newline); any thread, never waits on the console.
    void write(std::string_view text);
    // Waits until everything queued so far (and the count of lines dropped) is written or failed:
    // true. False when the console has taken nothing for `patience`, or at once when it has taken
    // nothing since a wait that gave up and has no room now; what waits stays queued.
    bool flush(std::chrono::milliseconds patience = kPatience);
    // Queues `text` and waits for it as flush does; an error (its text the reason, such as "Broken
    // pipe") when the text did not reach the console: its write failed, the console has taken
    // nothing for `patience`, or no room was left for it.
    std::expected<void, NSError> writeAndWait(std::string_view text, std::chrono::milliseconds patience = kPatience);

    static ConsoleWriter& standardOutput();
    static ConsoleWriter& standardError();

private:
    // With m_mutex held.
    void queue(std::string_view text);
    void noteDropped();
    bool waitUntilDone(std::unique_lock<std::mutex>& lock, std::uint64_t through, std::chrono::milliseconds patience);
    void run();

    // The bytes of one write that failed and of those after it that failed too, in the stream.
    struct Failure {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        int error = 0;
    };

    const int m_fd;
    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_progress;
    std::string m_pending;
    std::size_t m_dropped = 0;
    std::uint64_t m_queued = 0; // bytes queued since the start: where m_pending ends in the stream
    std::uint64_t m_done = 0;   // bytes written or given up since the start
    Failure m_failed;           // the latest bytes given up
    bool m_stop = false;
    bool m_stuck = false;       // a wait gave up, and the console has taken nothing since
    std::thread m_thread;       // started by the first text queued
};

// Has both standard writers write what they hold, for a program about to end without its exit
// handlers (_Exit, abort) or to print a last line of its own after theirs. Each waits only while
// its console takes text (patience as in flush).
void flushConsoles();

} // namespace foundation
