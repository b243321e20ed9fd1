#include "platform/foundation/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

void ConsoleWriter::queue(std::string_view text)
{
    m_pending += text;
    m_queued += text.size();
    if (!m_thread.joinable())
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "Console");
            run();
        });
    m_wake.notify_one();
}

void ConsoleWriter::noteDropped()
{
    queue("(" + std::to_string(m_dropped) + " console line" + (m_dropped == 1 ? " was" : "s were")
        + " dropped: the console was not taking them)\n");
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
        queue(text);
    }
    if (flushNow)
        flush();
}

bool ConsoleWriter::waitUntilDone(std::unique_lock<std::mutex>& lock, std::uint64_t through, std::chrono::milliseconds patience)
{
    if (m_done >= through)
        return true;
    // Waited on already without a byte taken since, and no room now: a second wait (the exit's,
    // after the report's) would only add its patience to the program's end.
    if (m_stuck) {
        pollfd room{m_fd, POLLOUT, 0};
        if (::poll(&room, 1, 0) != 1)
            return false;
    }
    std::uint64_t seen = m_done;
    while (m_done < through) {
        if (!m_progress.wait_for(lock, patience, [&] { return m_done != seen; })) {
            m_stuck = true;
            return false;
        }
        seen = m_done;
    }
    return true;
}

bool ConsoleWriter::flush(std::chrono::milliseconds patience)
{
    std::unique_lock lock(m_mutex);
    // The count goes out even past the limit: it is the line the reader most needs, and short.
    if (m_dropped > 0)
        noteDropped();
    return waitUntilDone(lock, m_queued, patience);
}

std::expected<void, NSError> ConsoleWriter::writeAndWait(std::string_view text, std::chrono::milliseconds patience)
{
    auto notTaking = [] {
        return std::unexpected(NSError::withDescription("NSPOSIXErrorDomain", ETIMEDOUT, "the console is not taking text"));
    };
    std::unique_lock lock(m_mutex);
    if (m_pending.size() + text.size() > m_limit) {
        ++m_dropped;
        return notTaking();
    }
    if (m_dropped > 0)
        noteDropped();
    const std::uint64_t from = m_queued;
    queue(text);
    const std::uint64_t to = m_queued;
    if (!waitUntilDone(lock, to, patience))
        return notTaking();
    if (m_failed.error != 0 && m_failed.from < to && m_failed.to > from)
        return std::unexpected(NSError::withDescription("NSPOSIXErrorDomain", m_failed.error, std::strerror(m_failed.error)));
    return {};
}

void ConsoleWriter::run()
{
    // A piece small enough that a console taking a little at a time shows progress within a wait's
    // patience (a single write of a whole batch returns only once all of it is taken).
    constexpr std::size_t kPiece = 4096;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_pending.empty(); });
        if (m_pending.empty())
            return;
        std::string batch;
        batch.swap(m_pending);
        const std::uint64_t start = m_done; // every earlier batch is done
        lock.unlock();
        std::size_t done = 0;
        int error = 0;
        while (done < batch.size()) {
            std::size_t length = std::min(kPiece, batch.size() - done);
            // Cut after a line where one ends in the piece: another writer on the same pipe (the
            // other standard stream under 2>&1) then never puts its text inside one of our lines.
            if (done + length < batch.size())
                if (const void* newline = ::memrchr(batch.data() + done, '\n', length))
                    length = static_cast<std::size_t>(static_cast<const char*>(newline) - (batch.data() + done)) + 1;
            const ssize_t n = ::write(m_fd, batch.data() + done, length);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                lock.lock();
                m_done = start + done;
                m_stuck = false;
                lock.unlock();
                m_progress.notify_all();
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Made non-blocking by someone sharing the console: wait for room here.
                pollfd room{m_fd, POLLOUT, 0};
                ::poll(&room, 1, -1);
            } else {
                error = n < 0 ? errno : EIO;
                break; // the console takes nothing: this text is lost, the next is tried
            }
        }
        lock.lock();
        if (done < batch.size()) {
            const std::uint64_t from = start + done, to = start + batch.size();
            // A console that fails keeps failing: one run of failed bytes tells each waiter.
            if (m_failed.error != 0 && m_failed.to == from)
                m_failed = {m_failed.from, to, error};
            else
                m_failed = {from, to, error};
            m_done = to;
            m_stuck = false;
            m_progress.notify_all();
        }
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
