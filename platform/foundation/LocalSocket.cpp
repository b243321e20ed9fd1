/*
 * Helpers shared by the program's Unix sockets: checking the private folder, building socket
 * addresses, probing a path by lstat and a trial connect, taking the name's flock, listening, and
 * reading file identities. The functions keep no state between calls. The one exception is a
 * SocketAddress, which may own a folder descriptor; that descriptor must stay open for as long as
 * a bind or connect uses the /proc path built on it.
 */
#include "platform/foundation/LocalSocket.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Paths.h"

namespace foundation::localsocket {

namespace {

namespace fs = std::filesystem;

// Reads errno as it stands at the call, so callers that close a descriptor first save and restore
// errno before calling it.
std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

std::expected<void, std::string> ensurePrivateFolder(const fs::path& folder)
{
    // Whether the folder was made now or already there, it is checked afresh below, since an
    // existing one keeps whatever owner and mode it had.
    if (!Paths::ensureDirectory(folder, 0700))
        return std::unexpected(systemError("The instance folder " + folder.string() + " cannot be made"));
    struct stat st{};
    // lstat, not stat: a link to a directory shows as a link and is refused. The mask rejects any
    // group or other bit, so 0750 gives 050 and fails, while 0700 passes.
    if (::lstat(folder.c_str(), &st) != 0)
        return std::unexpected(systemError("The instance folder " + folder.string() + " cannot be read"));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return std::unexpected("The instance folder " + folder.string()
            + " is not a private folder of this user (a folder of mode 0700 that is no link); it is not used");
    return {};
}

std::expected<SocketAddress, SocketAddress::Failure> SocketAddress::of(const fs::path& path)
{
    SocketAddress address;
    address.m_address.sun_family = AF_UNIX;
    auto fits = [&](const std::string& text) {
        // The text must leave room for its terminating NUL, which memcpy copies too: with a
        // 108-byte sun_path, at most 107 bytes fit.
        if (text.size() >= sizeof address.m_address.sun_path)
            return false;
        std::memcpy(address.m_address.sun_path, text.c_str(), text.size() + 1);
        return true;
    };
    if (fits(path.native()))
        return address;
    const std::string tooLong = "The socket path " + path.string() + " is too long for a Unix socket ("
        + std::to_string(path.native().size()) + " bytes; at most " + std::to_string(sizeof address.m_address.sun_path - 1) + ")";
    // A bare file name has no parent, so the current folder is opened instead.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // O_PATH opens the folder only as a handle for lookups through it. The destructor closes it,
    // also when one of the errors below drops the address.
    address.m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (address.m_folder < 0) {
        const int error = errno;
        return std::unexpected(
            Failure{error, tooLong + ", and its folder cannot be opened to reach it: " + std::strerror(error)});
    }
    const std::string viaFolder = "/proc/self/fd/" + std::to_string(address.m_folder);
    struct stat st{};
    // Checks that /proc shows the descriptor before relying on it. Example: descriptor 7 and name
    // instance.sock give /proc/self/fd/7/instance.sock, 29 bytes.
    if (::stat(viaFolder.c_str(), &st) != 0)
        return std::unexpected(Failure{ENAMETOOLONG, tooLong + ", and without /proc it cannot be reached through its folder"});
    if (!fits(viaFolder + "/" + path.filename().string()))
        return std::unexpected(Failure{ENAMETOOLONG, tooLong + ", and so is its name alone"});
    return address;
}

SocketAddress::~SocketAddress()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

SocketAddress::SocketAddress(SocketAddress&& other) noexcept
    : m_address(other.m_address), m_folder(std::exchange(other.m_folder, -1))
{
}

SocketAddress& SocketAddress::operator=(SocketAddress&& other) noexcept
{
    if (this != &other) {
        if (m_folder >= 0)
            ::close(m_folder);
        m_address = other.m_address;
        m_folder = std::exchange(other.m_folder, -1);
    }
    return *this;
}

std::optional<unsigned> peerUid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED gives the credentials the peer had when it connected; none when the call fails.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

int connectTo(const SocketAddress& address)
{
    // Non-blocking, so a connect to a listener whose backlog is full fails at once with EAGAIN
    // instead of waiting; lookAt reads that errno.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, address.get(), address.length()) != 0) {
        // close may change errno, so the connect error is saved and put back for the caller.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

PathState lookAt(const fs::path& path)
{
    struct stat st{};
    // Any error other than ENOENT, such as EACCES on a folder on the way, or ENOTDIR, means the
    // path cannot be judged.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? PathState::free : PathState::inaccessible;
    if (!S_ISSOCK(st.st_mode))
        return PathState::foreign;
    // A socket that cannot be addressed (no /proc for a long path) cannot be ours.
    auto address = SocketAddress::of(path);
    if (!address)
        return PathState::foreign;
    // A listener whose backlog is full still lives.
    if (int live = connectTo(*address); live >= 0 || errno == EAGAIN) {
        // The trial connection is only a probe and is closed at once. Any other connect failure,
        // such as ECONNREFUSED when no process listens, falls through to staleSocket.
        if (live >= 0)
            ::close(live);
        return PathState::liveSocket;
    }
    return PathState::staleSocket;
}

std::string foreignPathReason(const fs::path& path)
{
    struct stat st{};
    // lstat reports a link as a link, not as what it points to. When even that fails, the system's
    // reason is given instead of a kind.
    if (::lstat(path.c_str(), &st) != 0)
        return systemError("The socket path " + path.string() + " cannot be reached");
    std::string what = "something that is not a socket";
    if (S_ISDIR(st.st_mode))
        what = "a folder";
    else if (S_ISLNK(st.st_mode))
        what = "a link";
    else if (S_ISREG(st.st_mode))
        what = "a file";
    return "The socket path " + path.string() + " holds " + what + ", not this program's socket";
}

std::expected<std::optional<int>, std::string> takeLock(const fs::path& folder, std::string_view name)
{
    const fs::path file = folder / (std::string(name) + ".lock");
    // O_NOFOLLOW makes the open fail when the lock's name is a link. O_CREAT lets the first
    // claimer make the file, with mode 0600.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(systemError("The lock " + file.string() + " cannot be opened"));
    // With LOCK_NB, a lock already held through another open file fails at once with EWOULDBLOCK.
    // That is returned as an empty optional rather than an error, so of two claimers exactly one
    // gets a descriptor.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        ::close(fd);
        if (saved == EWOULDBLOCK)
            return std::optional<int>{};
        errno = saved;
        return std::unexpected(systemError("The lock " + file.string() + " cannot be taken"));
    }
    // The lock lasts while this descriptor stays open; O_CLOEXEC keeps programs started by exec
    // from holding it.
    return std::optional<int>{fd};
}

std::expected<int, std::string> listenOn(const fs::path& path, int backlog)
{
    // The address is built first, so a path too long to reach fails before anything on disk is
    // touched. It also keeps any folder descriptor open through the bind below.
    auto address = SocketAddress::of(path);
    if (!address)
        return std::unexpected(address.error().reason);
    // Only a stale socket is removed. A live socket or anything foreign stays, and bind then fails
    // on the taken name.
    if (lookAt(path) == PathState::staleSocket)
        ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::unexpected(systemError("The socket " + path.string() + " cannot be made"));
    if (::bind(fd, address->get(), address->length()) != 0) {
        auto message = systemError("The socket " + path.string() + " cannot be bound");
        ::close(fd);
        return std::unexpected(message);
    }
    // Listening before the mode is set keeps the last change to the path (the mode) after the
    // socket takes connections: a client that waits for the folder to change connects at once.
    if (::listen(fd, backlog) != 0 || ::chmod(path.c_str(), 0600) != 0) {
        // The file that bind made is removed, so a failed setup leaves no socket that nobody
        // listens on.
        auto message = systemError("The socket " + path.string() + " cannot be set up");
        ::close(fd);
        ::unlink(path.c_str());
        return std::unexpected(message);
    }
    return fd;
}

std::optional<FileIdentity> identityOf(const fs::path& path)
{
    // lstat, so a link is identified by itself and not by its target; none once the path is gone.
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

std::optional<FileIdentity> identityOf(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

} // namespace foundation::localsocket
