#pragma once
// Unified logging: a log object names a subsystem and a category; each record carries one level
// and one text. Records go to the installed sink: standard error by default (one line per record:
// time, level, subsystem, category, text; written by the console's thread, ConsoleWriter, so that
// no caller waits on a console that takes nothing), or a sink installed in its place (tests
// install one that keeps them to read them back).
// Safe to call from any thread until the process ends, also while its statics are destroyed at
// exit (the sink slot and the standard-error sink never are). A sink is called with no lock of ours
// held, and stays alive until the write returns even when it is replaced meanwhile.

#include <memory>
#include <string>
#include <string_view>

namespace foundation {

enum class OSLogType { error, default_, info, debug };

// The names live in a table that is never destroyed, so a log object frees nothing when it goes:
// a queue that still logs while the process runs its exit handlers never reads a freed name, even
// through a function-local static log object destroyed before it.
struct OSLog {
    OSLog(std::string_view subsystem, std::string_view category);
    const std::string& subsystem;
    const std::string& category;
};

struct LogRecord {
    std::string subsystem;
    std::string category;
    OSLogType type;
    std::string message;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
    // A console line (printLine): to standard output unless the sink keeps them too.
    virtual void print(std::string_view line);
};

// Writes one record to the installed sink.
void writeLog(const OSLog& log, OSLogType type, std::string_view message);

// Installs a sink (null restores standard error); returns the previous one.
std::shared_ptr<LogSink> installLogSink(std::shared_ptr<LogSink> sink);

// Plain console lines (the system's `print`): to the installed sink's `print`, standard output by
// default and when no sink is installed (through its ConsoleWriter).
void printLine(std::string_view line);

} // namespace foundation
