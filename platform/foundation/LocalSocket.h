#pragma once
// What every Unix socket of the program shares: the private folder the sockets live in, the lock
// that makes a socket name one process's, a look at what sits on a socket's path (nothing, a
// socket that answers, one left by a process that is gone, or something that is not a socket),
// listening, and the peer's user id. LocalLineServer and LocalLineClient are built on it.
//
// Plain functions on file descriptors; callable from any thread; none of them waits. Failures come
// back as a sentence that the caller turns into its own error.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>

namespace foundation::localsocket {

// The folder must be ours alone: a directory (not a link to one), owned by us, 0700 or tighter.
// Made when missing.
std::expected<void, std::string> ensurePrivateFolder(const std::filesystem::path& folder);

// The address of the socket file at `path`, for bind and connect. A path longer than an address
// holds (107 bytes: a long home, or a home's cache folder where there is no runtime folder) is
// reached through a descriptor of its folder, "/proc/self/fd/<n>/<name>", which the address holds
// open for as long as it lives: the socket is the same file at the same path for every process,
// whatever the path's length, so one lock and one socket still make one instance.
class SocketAddress {
public:
    struct Failure {
        int systemError = 0; // ENOENT: the folder is missing
        std::string reason;
    };
    static std::expected<SocketAddress, Failure> of(const std::filesystem::path& path);

    ~SocketAddress();
    SocketAddress(SocketAddress&& other) noexcept;
    SocketAddress& operator=(SocketAddress&& other) noexcept;
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t length() const { return sizeof m_address; }

private:
    SocketAddress() = default;
    sockaddr_un m_address{};
    int m_folder = -1;
};

// The user id of the process at the other end of a connected socket.
std::optional<unsigned> peerUid(int fd);

// Connects a non-blocking, close-on-exec socket; -1 with errno set when that fails at once.
int connectTo(const SocketAddress& address);

enum class PathState {
    free,        // nothing there
    liveSocket,  // a socket that takes connections
    staleSocket, // a socket nobody listens on (its process is gone)
    foreign,     // something that is not a socket: a folder, a file, a link
    inaccessible, // cannot be looked at: a folder on the way that may not be entered, a file for a folder
};
PathState lookAt(const std::filesystem::path& path);
// Why a socket cannot be listened on or reached at `path`, which holds something foreign (what it
// is) or cannot be looked at (why not).
std::string foreignPathReason(const std::filesystem::path& path);

// The exclusive lock `<folder>/<name>.lock` (flock), held for as long as the descriptor is open.
// None when another process holds it.
std::expected<std::optional<int>, std::string> takeLock(const std::filesystem::path& folder, std::string_view name);

// Binds a socket at `path` (free, or holding a stale socket, which is replaced), mode 0600, and
// listens on it: non-blocking and close-on-exec.
std::expected<int, std::string> listenOn(const std::filesystem::path& path, int backlog = 16);

// The file's identity (device, inode), to tell our socket file from one that took its place.
struct FileIdentity {
    unsigned long long device = 0, inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identityOf(const std::filesystem::path& path);
std::optional<FileIdentity> identityOf(int fd);

} // namespace foundation::localsocket
