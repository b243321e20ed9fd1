#pragma once
// What every Unix socket of the program shares: the private folder the sockets live in, the
// claim of a socket name (a lock held for as long as the socket listens, a live socket never taken
// over, one left by a killed process replaced), the peer's user id, and bounded sends. Used by the
// instance channel ("instance.sock") and the watch session ("remote.sock"), which lie side by side.
//
// Plain functions on file descriptors; callable from any thread. Failures come back as a sentence
// that the caller turns into its own error.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/un.h>

namespace uikit::localsocket {

using Clock = std::chrono::steady_clock;

// The folder must be ours alone: a directory (not a link to one), owned by us, 0700 or tighter.
// Made when missing.
std::expected<void, std::string> ensurePrivateFolder(const std::filesystem::path& folder);

// None when the path does not fit a socket address.
std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path);
// The sentence that says a path does not fit: its length and the limit.
std::string socketPathTooLong(const std::filesystem::path& path);

// The user id of the process at the other end of a connected socket.
std::optional<unsigned> peerUid(int fd);

// A connected socket, or -1 with errno set.
int connectTo(const sockaddr_un& address);

int millisecondsUntil(Clock::time_point deadline);

// Sends all of `data` unless the deadline passes or the peer is gone first.
bool sendAll(int fd, std::string_view data, Clock::time_point deadline);

// A socket this process listens on, with the lock that makes it ours.
struct ClaimedSocket {
    int lockFd = -1;
    int listenFd = -1; // non-blocking, close-on-exec, mode 0600
    bool replacedStale = false; // a socket file left by a process that is gone was removed
};

// Claims `<folder>/<name>.sock` (with the lock `<name>.lock`) when no other process holds it:
// listening when this returns. None when another process holds the lock or a socket that still
// answers sits on the path.
std::expected<std::optional<ClaimedSocket>, std::string> claimSocket(const std::filesystem::path& folder,
    std::string_view name, int backlog = 16);

// Stops listening, removes the socket file (while the lock is still held, so that a newer
// claimant's socket is never removed by mistake) and gives up the lock.
void releaseSocket(ClaimedSocket& socket, const std::filesystem::path& socketFile);

} // namespace uikit::localsocket
