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
// ConsoleWriter: console text written by a thread of its own ("Console"), so that a caller (a
// frame-carrying queue logging a line, the main thread) never waits on a console that takes nothing.
// Up to `limit` bytes wait their turn; a line beyond that is dropped and counted, and where the gap
// is, once there is room again, a line says how many went. A write that fails (EPIPE, with SIGPIPE
// ignored; ENOSPC; EBADF) drops the text it held, and the next text is tried. The two standard
// writers are never destroyed, and the first one made has everything they hold written when the
// program exits (flushConsoles).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace foundation {

void openClosedStandardDescriptors();

class ConsoleWriter {
public:
    explicit ConsoleWriter(int fd, std::size_t limit = std::size_t(1) << 20);
    // Writes what is still waiting (as flush does), then stops the thread.
    ~ConsoleWriter();
    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;

    // Queues `text` (whole lines, each ending in a newline); any thread, never waits on the console.
    void write(std::string_view text);
    // Waits until everything queued so far is written or failed: true. False when a write has
    // made no progress for `patience` (the console takes nothing); what waits stays queued.
    bool flush(std::chrono::milliseconds patience = std::chrono::seconds(1));

    static ConsoleWriter& standardOutput();
    static ConsoleWriter& standardError();

private:
    void run();
    void noteDropped();

    const int m_fd;
    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_progress;
    std::string m_pending;
    std::size_t m_dropped = 0;
    bool m_writing = false;
    bool m_stop = false;
    bool m_stuck = false;        // a flush found no progress, and none came since
    std::uint64_t m_batches = 0; // written or failed
    std::thread m_thread;        // started by the first write
};

// Has both standard writers write what they hold, for a program about to end without its exit
// handlers (_Exit, abort) or to print a last line of its own after theirs. Each waits only while
// its console takes text (patience as in flush).
void flushConsoles();

} // namespace foundation
