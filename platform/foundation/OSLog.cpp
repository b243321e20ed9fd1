#include "platform/foundation/OSLog.h"

#include <set>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/time.h>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/ReplaceableSlot.h"

namespace foundation {

namespace {

std::string_view logTypeName(OSLogType type)
{
    switch (type) {
    case OSLogType::error: return "error";
    case OSLogType::default_: return "default";
    case OSLogType::info: return "info";
    case OSLogType::debug: return "debug";
    }
    return "default";
}

class StandardErrorSink : public LogSink {
public:
    void write(const LogRecord& r) override
    {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        std::tm tm{};
        localtime_r(&tv.tv_sec, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        std::string line = std::string(stamp) + "." + std::to_string(tv.tv_usec / 100000 % 10)
            + std::to_string(tv.tv_usec / 10000 % 10) + std::to_string(tv.tv_usec / 1000 % 10) + " "
            + std::string(logTypeName(r.type)) + " [" + r.subsystem + ":" + r.category + "] " + r.message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
};

// The slot and the standard-error sink are never destroyed: a detached thread (a queue's, a movie
// writer's) may still log while the program exits and its statics go away. A writer takes its own
// reference to the sink under the slot's lock and writes with no lock held, so a sink replaced
// (and let go by its installer) during a write lives until that write returns.
ReplaceableSlot<LogSink>& sinkSlot()
{
    static NoDestructor<ReplaceableSlot<LogSink>> slot;
    return *slot;
}

LogSink& standardErrorSink()
{
    static NoDestructor<StandardErrorSink> sink;
    return *sink;
}

std::shared_ptr<LogSink> currentSink()
{
    return sinkSlot().get();
}

} // namespace

namespace {

const std::string& interned(std::string_view name)
{
    struct Table {
        std::mutex mutex;
        std::set<std::string, std::less<>> names;
    };
    static NoDestructor<Table> table;
    std::lock_guard lock(table->mutex);
    auto found = table->names.find(name);
    if (found == table->names.end())
        found = table->names.emplace(name).first;
    return *found;
}

} // namespace

OSLog::OSLog(std::string_view subsystem, std::string_view category)
    : subsystem(interned(subsystem)), category(interned(category))
{
}

void writeLog(const OSLog& log, OSLogType type, std::string_view message)
{
    LogRecord record{log.subsystem, log.category, type, std::string(message)};
    if (auto sink = currentSink()) {
        sink->write(record);
        return;
    }
    standardErrorSink().write(record);
}

std::shared_ptr<LogSink> installLogSink(std::shared_ptr<LogSink> sink)
{
    return sinkSlot().replace(std::move(sink));
}

void printLine(std::string_view line)
{
    if (auto capture = std::dynamic_pointer_cast<LogCapture>(currentSink())) {
        capture->print(line);
        return;
    }
    std::string s(line);
    s += '\n';
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

std::shared_ptr<LogCapture> LogCapture::install()
{
    std::shared_ptr<LogCapture> capture(new LogCapture());
    capture->m_previous = installLogSink(capture);
    capture->m_installed = true;
    return capture;
}

LogCapture::~LogCapture() = default;

void LogCapture::uninstall()
{
    if (m_installed) {
        installLogSink(m_previous);
        m_installed = false;
    }
}

void LogCapture::write(const LogRecord& record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(record);
}

void LogCapture::print(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    m_console.emplace_back(line);
}

std::vector<LogRecord> LogCapture::records() const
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

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_console.clear();
}

} // namespace foundation
