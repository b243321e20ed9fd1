#include "platform/foundation/OSLog.h"

#include <set>

#include <ctime>
#include <mutex>
#include <sys/time.h>

#include "platform/foundation/Console.h"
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
        ConsoleWriter::standardError().write(line);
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

void printToStandardOutput(std::string_view line)
{
    std::string s(line);
    s += '\n';
    ConsoleWriter::standardOutput().write(s);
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
    if (auto sink = sinkSlot().get()) {
        sink->write(record);
        return;
    }
    standardErrorSink().write(record);
}

void LogSink::print(std::string_view line)
{
    printToStandardOutput(line);
}

std::shared_ptr<LogSink> installLogSink(std::shared_ptr<LogSink> sink)
{
    return sinkSlot().replace(std::move(sink));
}

void printLine(std::string_view line)
{
    if (auto sink = sinkSlot().get()) {
        sink->print(line);
        return;
    }
    printToStandardOutput(line);
}

} // namespace foundation
