#pragma once
// An opener for tests in place of the desktop's (services::URLOpener): records every URL it is
// asked to open and answers as told (true at first), so nothing leaves the process. Installed
// from install() until uninstall(); it must outlive the installation. Any thread.

#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class RecordingURLOpener {
public:
    void install();
    void uninstall();
    void setAnswer(bool answer);
    std::vector<std::string> opened() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    bool m_answer = true;
};

} // namespace testing_support
