/*
 * Claims, reaches and writes to the program's Unix sockets. claimSocket checks the private folder
 * with ensurePrivateFolder and builds the address with socketAddress. It then takes an exclusive
 * flock on the name's lock file and probes the path with connectTo, so a live listener is left
 * alone. Only then does it unlink any stale file and bind, tighten and listen. releaseSocket
 * undoes this while the lock is still held, and sendAll with millisecondsUntil bounds each write
 * by a deadline.
 */
#include "platform/uikit/LocalSocket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Paths.h"

namespace uikit::localsocket {

namespace {

namespace fs = std::filesystem;

// Reads errno at the moment it is called, so callers must build the message before any close or
// unlink can overwrite it.
std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

std::expected<void, std::string> ensurePrivateFolder(const fs::path& folder)
{
    if (!foundation::Paths::ensureDirectory(folder, 0700))
        return std::unexpected(systemError("The instance folder " + folder.string() + " cannot be made"));
    struct stat st{};
    // lstat, not stat, so a symbolic link to a directory reports itself as a link and fails the
    // S_ISDIR test below.
    if (::lstat(folder.c_str(), &st) != 0)
        return std::unexpected(systemError("The instance folder " + folder.string() + " cannot be read"));
    // Any group or other permission bit refuses the folder: 0700 passes, 0750 does not.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return std::unexpected("The instance folder " + folder.string()
            + " is not a private folder of this user (a folder of mode 0700 that is no link); it is not used");
    return {};
}

std::optional<sockaddr_un> socketAddress(const fs::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    // The path needs one byte more for its terminating NUL, so a path exactly as long as sun_path
    // is refused; the memcpy below copies size + 1 bytes to bring the NUL along.
    if (text.size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::string socketPathTooLong(const fs::path& path)
{
    return "The socket path " + path.string() + " is too long for a Unix socket (" + std::to_string(path.native().size())
        + " bytes; at most " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) + ")";
}

std::optional<unsigned> peerUid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

int connectTo(const sockaddr_un& address)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno; restoring it lets the caller read why connect failed.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int millisecondsUntil(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // duration_cast truncates, so one millisecond is added to keep poll from waking before the
    // deadline: 2.7 ms left gives 2, then 3. A passed deadline gives 0, which makes poll return at
    // once.
    return left <= 0 ? 0 : static_cast<int>(left + 1);
}

bool sendAll(int fd, std::string_view data, Clock::time_point deadline)
{
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE, and MSG_DONTWAIT
        // keeps even a blocking descriptor from waiting past the deadline; a partial send drops
        // only what went out and loops.
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // A timeout (0) or a poll error ends the send as failed; readiness loops back to send.
            if (::poll(&p, 1, millisecondsUntil(deadline)) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

std::expected<std::optional<ClaimedSocket>, std::string> claimSocket(const fs::path& folder, std::string_view name,
    int backlog)
{
    if (auto ready = ensurePrivateFolder(folder); !ready)
        return std::unexpected(ready.error());
    const fs::path socketFile = folder / (std::string(name) + ".sock");
    auto address = socketAddress(socketFile);
    if (!address)
        return std::unexpected(socketPathTooLong(socketFile));

    ClaimedSocket claimed;
    claimed.lockFd = ::open((folder / (std::string(name) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (claimed.lockFd < 0)
        return std::unexpected(systemError("The lock of " + socketFile.string() + " cannot be opened"));
    // With LOCK_NB a lock held by another process fails with EWOULDBLOCK, which is reported as
    // none rather than as an error.
    if (::flock(claimed.lockFd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        ::close(claimed.lockFd);
        if (saved == EWOULDBLOCK)
            return std::nullopt;
        errno = saved;
        return std::unexpected(systemError("The lock of " + socketFile.string() + " cannot be taken"));
    }
    // The lock is ours, so no process of ours listens; but a socket that still answers belongs to
    // someone alive, and is never taken over.
    if (int live = connectTo(*address); live >= 0) {
        ::close(live);
        ::close(claimed.lockFd);
        return std::nullopt;
    }
    // Reached only when nothing answers on the path; a successful unlink means a leftover file was
    // there, while a missing file leaves replacedStale false.
    claimed.replacedStale = ::unlink(socketFile.c_str()) == 0;

    claimed.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The mode is narrowed between bind and listen, so the socket accepts no connection before it
    // is 0600. Any failing step rolls back what was made so far, the lock last.
    if (claimed.listenFd < 0 || ::bind(claimed.listenFd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0
        || ::chmod(socketFile.c_str(), 0600) != 0 || ::listen(claimed.listenFd, backlog) != 0) {
        // Built before the cleanup calls, so errno is still that of the failing step.
        auto message = systemError("The socket " + socketFile.string() + " cannot be set up");
        if (claimed.listenFd >= 0)
            ::close(claimed.listenFd);
        ::unlink(socketFile.c_str());
        ::close(claimed.lockFd);
        return std::unexpected(message);
    }
    return claimed;
}

void releaseSocket(ClaimedSocket& socket, const fs::path& socketFile)
{
    if (socket.listenFd >= 0)
        ::close(socket.listenFd);
    if (socket.lockFd >= 0) {
        ::unlink(socketFile.c_str());
        ::close(socket.lockFd);
    }
    // Resetting both descriptors makes a second release do nothing.
    socket.listenFd = socket.lockFd = -1;
}

} // namespace uikit::localsocket
