#include "platform/foundation/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/foundation/NoDestructor.h"

namespace foundation {

namespace {

// Set once the program's exit handlers flushed the consoles: a line written later (a static
// destructor's) is written before its writer returns, as the thread may not get to it.
std::atomic<bool> g_exiting{false};

void flushAtExit()
{
    flushConsoles();
    g_exiting = true;
}

void flushAtExitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(flushAtExit); });
}

} // namespace

void openClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is taken, which is this one: those below it are open.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0)
            opened = ::open("/", O_RDONLY | O_DIRECTORY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

ConsoleWriter::ConsoleWriter(int fd, std::size_t limit) : m_fd(fd), m_limit(limit) {}

ConsoleWriter::~ConsoleWriter()
{
    flush();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void ConsoleWriter::noteDropped()
{
    m_pending += "(" + std::to_string(m_dropped) + " console line" + (m_dropped == 1 ? " was" : "s were")
        + " dropped: the console was not taking them)\n";
    m_dropped = 0;
}

void ConsoleWriter::write(std::string_view text)
{
    bool flushNow = false;
    {
        std::lock_guard lock(m_mutex);
        // After the exit's flush, unless this console took nothing then: the wait would be lost.
        flushNow = g_exiting.load() && !m_stuck;
        if (m_pending.size() + text.size() > m_limit) {
            ++m_dropped;
            return;
        }
        if (m_dropped > 0)
            noteDropped();
        m_pending += text;
        if (!m_thread.joinable())
            m_thread = std::thread([this] {
                pthread_setname_np(pthread_self(), "Console");
                run();
            });
    }
    m_wake.notify_one();
    if (flushNow)
        flush();
}

bool ConsoleWriter::flush(std::chrono::milliseconds patience)
{
    std::unique_lock lock(m_mutex);
    if (m_dropped > 0 && m_pending.size() < m_limit) {
        noteDropped();
        m_wake.notify_one(); // the thread may be waiting with nothing else to write
    }
    if (!m_thread.joinable())
        return m_pending.empty();
    // Everything queued by now is written once the batches have gone one past the batch being
    // written now (if any) and the pending text.
    const std::uint64_t target = m_batches + (m_writing ? 1 : 0) + (m_pending.empty() ? 0 : 1);
    std::uint64_t seen = m_batches;
    while (m_batches < target) {
        if (!m_progress.wait_for(lock, patience, [&] { return m_batches != seen; })) {
            m_stuck = true;
            return false;
        }
        seen = m_batches;
    }
    return true;
}

void ConsoleWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_pending.empty(); });
        if (m_pending.empty())
            return;
        std::string batch;
        batch.swap(m_pending);
        m_writing = true;
        lock.unlock();
        std::size_t done = 0;
        while (done < batch.size()) {
            const ssize_t n = ::write(m_fd, batch.data() + done, batch.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Made non-blocking by someone sharing the console: wait for room here.
                pollfd room{m_fd, POLLOUT, 0};
                ::poll(&room, 1, -1);
            } else {
                break; // the console takes nothing: this text is lost, the next is tried
            }
        }
        lock.lock();
        m_writing = false;
        m_stuck = false;
        ++m_batches;
        m_progress.notify_all();
    }
}

ConsoleWriter& ConsoleWriter::standardOutput()
{
    static NoDestructor<ConsoleWriter> writer(STDOUT_FILENO);
    flushAtExitOnce();
    return *writer;
}

ConsoleWriter& ConsoleWriter::standardError()
{
    static NoDestructor<ConsoleWriter> writer(STDERR_FILENO);
    flushAtExitOnce();
    return *writer;
}

void flushConsoles()
{
    ConsoleWriter::standardOutput().flush();
    ConsoleWriter::standardError().flush();
}

} // namespace foundation
