#include "platform/services/URLOpener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessSignals.h"
#include "platform/foundation/NoDestructor.h"

extern char** environ;

namespace services {

URLOpener& URLOpener::shared()
{
    static foundation::NoDestructor<URLOpener> opener;
    return *opener;
}

bool URLOpener::open(const foundation::URL& url) const
{
    Opener opener;
    {
        std::lock_guard lock(m_mutex);
        opener = m_opener;
    }
    return opener ? opener(url) : openWithDesktop(url);
}

void URLOpener::setOpener(Opener opener)
{
    std::lock_guard lock(m_mutex);
    m_opener = std::move(opener);
}

bool URLOpener::openWithDesktop(const foundation::URL& url)
{
    std::string program = "xdg-open";
    std::string argument = url.absoluteString();
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The handler starts with the default dispositions: one we ignore (SIGXFSZ) would otherwise
    // stay ignored in it and in everything it starts.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const sigset_t reset = foundation::ProcessSignals::resetForChildren();
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "Platform"), foundation::OSLogType::error,
            "Could not start xdg-open to open a URL");
        return false;
    }
    // Reaped on the side so that no zombie is left; the answer does not wait for the handler.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace services
