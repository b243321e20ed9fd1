#include "support/RecordingURLOpener.h"

#include "platform/services/URLOpener.h"

namespace testing_support {

void RecordingURLOpener::install()
{
    services::URLOpener::shared().setOpener([this](const foundation::URL& url) {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(url.absoluteString());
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

} // namespace testing_support
