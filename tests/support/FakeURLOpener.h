#pragma once
// An answerer of uikit::UIApplication::canOpenURL for tests: a URL can be opened when its whole
// text or its scheme (in any case) was allowed. It remembers every URL asked about. Installed by
// install() until it goes, when the desktop's answer is back. Any thread.

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"

namespace testing_support {

class FakeURLOpener {
public:
    FakeURLOpener() = default;
    FakeURLOpener(const FakeURLOpener&) = delete;
    FakeURLOpener& operator=(const FakeURLOpener&) = delete;
    ~FakeURLOpener();

    void allowURL(std::string url);
    void allowScheme(std::string scheme);
    void install();
    // Every URL asked about, in order.
    std::vector<std::string> asked() const;

private:
    bool canOpen(const foundation::URL& url) const;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_urls;
    std::vector<std::string> m_schemes;
    mutable std::vector<std::string> m_asked;
    bool m_installed = false;
};

} // namespace testing_support
