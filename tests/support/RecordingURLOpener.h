#pragma once
// An opener for tests in place of the desktop's (services::URLOpener): records every URL it is
// asked to open and answers as told (true at first), so nothing leaves the process. A URL it
// answered true for has a handler "running" until the test ends it with endLatest, as the
// desktop's reaper ends one that exits. Installed from install() until uninstall(); it must
// outlive the installation. Any thread.

#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/services/URLOpener.h"

namespace testing_support {

class RecordingURLOpener {
public:
    void install();
    void uninstall();
    void setAnswer(bool answer);
    std::vector<std::string> opened() const;
    // Ends the handler of the latest URL handed over as `how` says (an error: it failed), calling
    // the ending its caller gave on this thread; false when there is none to end.
    bool endLatest(const std::expected<void, foundation::NSError>& how);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::vector<services::URLOpener::Ending> m_running;
    bool m_answer = true;
};

} // namespace testing_support
