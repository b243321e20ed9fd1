#pragma once
// A log sink that keeps every record and console line, so a test reads back what the code under
// test logged and printed. Installed from install() until uninstall(), which puts the sink found
// at install() back; the platform's sink slot keeps the capture alive meanwhile. Any thread.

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
    void clear();
    void uninstall();

private:
    LogCapture() = default;
    mutable std::mutex m_mutex;
    std::vector<foundation::LogRecord> m_records;
    std::vector<std::string> m_console;
    std::shared_ptr<foundation::LogSink> m_previous;
    bool m_installed = false;
};

} // namespace testing_support
