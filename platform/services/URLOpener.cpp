#include "platform/services/URLOpener.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchSource.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessSignals.h"

extern char** environ;

namespace services {

namespace {

constexpr const char* kHandler = "xdg-open";

// Through the system call itself: the C library's wrapper is missing from older ones, and this
// one's header declares it without C linkage.
int openProcessDescriptor(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void logError(const std::string& message)
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Platform");
    foundation::writeLog(*log, foundation::OSLogType::error, message);
}

// Why the handler failed, for a person, from the exit statuses xdg-open documents.
std::string exitReason(int status)
{
    const std::string ended = std::string(kHandler) + " ended with status " + std::to_string(status);
    switch (status) {
    case 2: return "it does not exist (" + ended + ")";
    case 3: return "no program that opens it was found (" + ended + ")";
    case 4: return "the program that opens it failed (" + ended + ")";
    default: return ended;
    }
}

} // namespace

namespace detail {

// Waits for the handlers started, each through its process descriptor, and reaps each as it
// ends. The children and their sources belong to the reaper's queue.
class HandlerReaper : public std::enable_shared_from_this<HandlerReaper> {
public:
    HandlerReaper() : m_queue(foundation::DispatchQueue::create("URLOpener", foundation::QualityOfService::utility)) {}

    // Any thread: `pid`, a child of ours that nothing else waits for, is reaped when it ends, and
    // `ending` (when given) hears how.
    void watch(pid_t pid, URLOpener::Ending ending)
    {
        // A child that nothing has reaped keeps its number, so the descriptor cannot name another
        // process even when the child has ended already.
        const int pidfd = openProcessDescriptor(pid);
        if (pidfd < 0) {
            logError(std::string("Cannot wait for ") + kHandler + " (" + std::strerror(errno) + "); it stays a zombie until the program ends");
            return;
        }
        m_queue->async([weak = weak_from_this(), pidfd, ending = std::move(ending)]() mutable {
            if (auto self = weak.lock())
                self->startWatching(pidfd, std::move(ending));
            else
                ::close(pidfd);
        });
    }

private:
    struct Child {
        std::shared_ptr<foundation::DispatchSource> source;
        URLOpener::Ending ending;
    };

    void startWatching(int pidfd, URLOpener::Ending ending)
    {
        m_queue->assertCurrent();
        auto source = foundation::DispatchSource::makeReadSource(pidfd, m_queue, [weak = weak_from_this(), pidfd] {
            if (auto self = weak.lock())
                self->reap(pidfd);
        });
        if (!source) {
            logError(std::string("Cannot wait for ") + kHandler + " (" + std::strerror(errno) + "); it stays a zombie until the program ends");
            ::close(pidfd);
            return;
        }
        m_children.emplace(pidfd, Child{std::move(source), std::move(ending)});
    }

    // The descriptor turned readable: the child has ended.
    void reap(int pidfd)
    {
        m_queue->assertCurrent();
        siginfo_t info{};
        std::optional<std::expected<void, foundation::NSError>> ended;
        if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0) {
            if (errno == EINTR)
                return; // still readable: the source calls again
        } else if (info.si_pid == 0) {
            return; // not ended after all
        } else if (info.si_code == CLD_EXITED && info.si_status != 0) {
            logError(std::string(kHandler) + " could not open a URL (exit status " + std::to_string(info.si_status) + ")");
            ended = std::unexpected(foundation::NSError::withDescription(URLOpener::kErrorDomain, info.si_status, exitReason(info.si_status)));
        } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
            logError(std::string(kHandler) + " was ended by signal " + std::to_string(info.si_status) + " while opening a URL");
            ended = std::unexpected(foundation::NSError::withDescription(URLOpener::kErrorDomain, info.si_status,
                std::string(kHandler) + " was ended by signal " + std::to_string(info.si_status)));
        } else {
            ended = std::expected<void, foundation::NSError>{};
        }
        URLOpener::Ending ending;
        if (auto it = m_children.find(pidfd); it != m_children.end()) {
            it->second.source->cancel();
            ending = std::move(it->second.ending);
            m_children.erase(it);
        }
        ::close(pidfd);
        if (ending && ended)
            ending(*ended);
    }

    const std::shared_ptr<foundation::DispatchQueue> m_queue;
    std::map<int, Child> m_children; // by process descriptor
};

} // namespace detail

URLOpener& URLOpener::shared()
{
    static foundation::NoDestructor<URLOpener> opener;
    return *opener;
}

bool URLOpener::open(const foundation::URL& url, Ending ending) const
{
    Opener opener;
    {
        std::lock_guard lock(m_mutex);
        opener = m_opener;
    }
    return opener ? opener(url, std::move(ending)) : openWithDesktop(url, std::move(ending));
}

void URLOpener::setOpener(Opener opener)
{
    std::lock_guard lock(m_mutex);
    m_opener = std::move(opener);
}

bool URLOpener::openWithDesktop(const foundation::URL& url, Ending ending) const
{
    std::string program = kHandler;
    std::string argument = url.absoluteString();
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The handler starts with the default dispositions: those we ignore (SIGXFSZ, SIGPIPE) would otherwise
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
        logError(std::string("Could not start ") + kHandler + " to open a URL");
        return false;
    }
    std::shared_ptr<detail::HandlerReaper> reaper;
    {
        std::lock_guard lock(m_mutex);
        if (!m_reaper)
            m_reaper = std::make_shared<detail::HandlerReaper>();
        reaper = m_reaper;
    }
    reaper->watch(pid, std::move(ending));
    return true;
}

} // namespace services
