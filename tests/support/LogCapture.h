#pragma once
// A log sink that keeps every record and console line, so a test reads back what the code under
// test logged and printed. Installed from install() until uninstall(), which puts the sink found
// at install() back; the platform's sink slot keeps the capture alive meanwhile. Any thread.
// `waitFor` serves tests of what a queue logs in its own time, such as a line server acting on a
// change of its socket's path (inotify hands that over on the descriptors thread, so no queue
// drain can tell that it has come yet).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/OSLog.h"

namespace testing_support {

class LogCapture : public foundation::LogSink {
public:
    static std::shared_ptr<LogCapture> install();

    void write(const foundation::LogRecord& record) override;
    void print(std::string_view line) override;

    std::vector<foundation::LogRecord> records() const;
    std::vector<std::string> messages() const;    // the texts of all records, in order
    std::vector<std::string> consoleLines() const;
    bool contains(std::string_view message) const; // a record with exactly this text
    // Waits for a record of exactly this text, returning at once when one came already; false when
    // none comes within a minute, which only a fault explains.
    bool waitFor(std::string_view message);
    void clear();
    void uninstall();

private:
    LogCapture() = default;
    mutable std::mutex m_mutex;
    std::condition_variable m_logged;
    std::vector<foundation::LogRecord> m_records;
    std::vector<std::string> m_console;
    std::shared_ptr<foundation::LogSink> m_previous;
    bool m_installed = false;
};

} // namespace testing_support
