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

#include <sys/un.h>

namespace foundation::localsocket {

// The folder must be ours alone: a directory (not a link to one), owned by us, 0700 or tighter.
// Made when missing.
std::expected<void, std::string> ensurePrivateFolder(const std::filesystem::path& folder);

// None when the path does not fit a socket address.
std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path);
// The sentence that says a path does not fit: its length and the limit.
std::string socketPathTooLong(const std::filesystem::path& path);

// The user id of the process at the other end of a connected socket.
std::optional<unsigned> peerUid(int fd);

// Connects a non-blocking, close-on-exec socket; -1 with errno set when that fails at once.
int connectTo(const sockaddr_un& address);

enum class PathState {
    free,        // nothing there
    liveSocket,  // a socket that takes connections
    staleSocket, // a socket nobody listens on (its process is gone)
    foreign,     // something that is not a socket: a folder, a file, a link
};
PathState lookAt(const std::filesystem::path& path);
// Why a socket cannot be listened on at `path`, which holds something foreign: what it is.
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

} // namespace foundation::localsocket
