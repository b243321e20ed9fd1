#pragma once
// A log sink for tests that wait for what a queue of the program logs in its own time, such as a
// line server acting on a change of its socket's path (which inotify hands over on the
// descriptors thread, so no queue drain can tell that it has come yet): it keeps the text of each
// record, and `waitFor` returns once a given text has been logged. Installed by install() until
// uninstall().

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/OSLog.h"

namespace testing_support {

class LogWaiter : public foundation::LogSink {
public:
    static std::shared_ptr<LogWaiter> install()
    {
        auto waiter = std::make_shared<LogWaiter>();
        waiter->m_previous = foundation::installLogSink(waiter);
        waiter->m_installed = true;
        return waiter;
    }
    void uninstall()
    {
        if (m_installed)
            foundation::installLogSink(m_previous);
        m_installed = false;
    }

    void write(const foundation::LogRecord& record) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(record.message);
        }
        m_logged.notify_all();
    }

    // Waits for a record of exactly this text, returning at once when one came already; false when
    // none comes within a minute, which only a fault explains.
    bool waitFor(const std::string& message)
    {
        std::unique_lock lock(m_mutex);
        return m_logged.wait_for(lock, std::chrono::minutes(1), [&] { return std::ranges::count(m_messages, message) > 0; });
    }
    bool contains(const std::string& message) const
    {
        std::lock_guard lock(m_mutex);
        return std::ranges::count(m_messages, message) > 0;
    }
    std::vector<std::string> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // Forgets what was logged, so that the same text can be waited for again.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_logged;
    std::vector<std::string> m_messages;
    std::shared_ptr<foundation::LogSink> m_previous;
    bool m_installed = false;
};

} // namespace testing_support
