#pragma once
// Unified logging: a log object names a subsystem and a category; each record carries one level
// and one text. Records go to the installed sink: standard error by default (one line per record:
// time, level, subsystem, category, text), or a capture sink that tests install to read them.
// Safe to call from any thread until the process ends, also while its statics are destroyed at
// exit (the sink slot and the standard-error sink never are). A sink is called with no lock of ours
// held, and stays alive until the write returns even when it is replaced meanwhile.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
};

// Writes one record to the installed sink.
void writeLog(const OSLog& log, OSLogType type, std::string_view message);

// Installs a sink (null restores standard error); returns the previous one.
std::shared_ptr<LogSink> installLogSink(std::shared_ptr<LogSink> sink);

// Plain console lines (the system's `print`): to standard output, or to the capture sink's
// console list while one is installed, so tests can read them too.
void printLine(std::string_view line);

// A sink for tests: keeps every record and console line; installed from install() until
// uninstall() (the sink slot keeps it alive meanwhile).
class LogCapture : public LogSink, public std::enable_shared_from_this<LogCapture> {
public:
    static std::shared_ptr<LogCapture> install();
    ~LogCapture() override;

    void write(const LogRecord& record) override;
    void print(std::string_view line);

    std::vector<LogRecord> records() const;
    std::vector<std::string> messages() const;          // the texts of all records, in order
    std::vector<std::string> consoleLines() const;
    bool contains(std::string_view message) const;       // a record with exactly this text
    void clear();
    void uninstall();

private:
    LogCapture() = default;
    mutable std::mutex m_mutex;
    std::vector<LogRecord> m_records;
    std::vector<std::string> m_console;
    std::shared_ptr<LogSink> m_previous;
    bool m_installed = false;
};

} // namespace foundation
