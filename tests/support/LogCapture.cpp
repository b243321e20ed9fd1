/*
 * Keeps what the platform's log sink receives in two vectors behind one mutex, and wakes waitFor
 * callers through a condition variable after each record. install() makes the capture the current
 * sink and remembers the sink it replaced. uninstall() puts that sink back once, and a later call
 * does nothing. Readers return copies, so a test can inspect them while the code under test goes
 * on logging.
 */
#include "support/LogCapture.h"

#include <algorithm>
#include <chrono>

namespace testing_support {

std::shared_ptr<LogCapture> LogCapture::install()
{
    // The constructor is private, so make_shared cannot reach it and the object is made with new
    // here.
    std::shared_ptr<LogCapture> capture(new LogCapture());
    capture->m_previous = foundation::installLogSink(capture);
    capture->m_installed = true;
    return capture;
}

void LogCapture::uninstall()
{
    if (m_installed) {
        foundation::installLogSink(m_previous);
        m_installed = false;
    }
}

void LogCapture::write(const foundation::LogRecord& record)
{
    {
        std::lock_guard lock(m_mutex);
        m_records.push_back(record);
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    m_logged.notify_all();
}

void LogCapture::print(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    m_console.emplace_back(line);
}

std::vector<foundation::LogRecord> LogCapture::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

std::vector<std::string> LogCapture::messages() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (auto& r : m_records)
        out.push_back(r.message);
    return out;
}

std::vector<std::string> LogCapture::consoleLines() const
{
    std::lock_guard lock(m_mutex);
    return m_console;
}

bool LogCapture::contains(std::string_view message) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_records.begin(), m_records.end(), [&](auto& r) { return r.message == message; });
}

bool LogCapture::waitFor(std::string_view message)
{
    std::unique_lock lock(m_mutex);
    // Each wake rescans every record, so spurious wakeups are harmless and the match may be any
    // record, old or new.
    return m_logged.wait_for(lock, std::chrono::minutes(1), [&] {
        return std::any_of(m_records.begin(), m_records.end(), [&](auto& r) { return r.message == message; });
    });
}

void LogCapture::clear()
{
    // Dropping old records stops a later waitFor from matching a message logged before the clear.
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_console.clear();
}

} // namespace testing_support
