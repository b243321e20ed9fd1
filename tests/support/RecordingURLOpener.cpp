/*
 * Replaces the shared URL opener with a lambda that records each URL's absolute string and answers
 * with the current answer. Only a true answer keeps the caller's ending, stacked so that endLatest
 * pops the newest first.
 */
#include "support/RecordingURLOpener.h"

#include <utility>

namespace testing_support {

void RecordingURLOpener::install()
{
    services::URLOpener::shared().setOpener([this](const foundation::URL& url, services::URLOpener::Ending ending) {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(url.absoluteString());
        if (m_answer)
            m_running.push_back(std::move(ending));
        return m_answer;
    });
}

void RecordingURLOpener::uninstall()
{
    services::URLOpener::shared().setOpener(nullptr);
}

void RecordingURLOpener::setAnswer(bool answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = answer;
}

std::vector<std::string> RecordingURLOpener::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

bool RecordingURLOpener::endLatest(const std::expected<void, foundation::NSError>& how)
{
    services::URLOpener::Ending ending;
    {
        std::lock_guard lock(m_mutex);
        if (m_running.empty())
            return false;
        // The ending is moved out and called after the lock is released, so an ending that calls
        // back into this opener does not block on the non-recursive mutex.
        ending = std::move(m_running.back());
        m_running.pop_back();
    }
    if (ending)
        ending(how);
    return true;
}

} // namespace testing_support
