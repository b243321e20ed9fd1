/*
 * Holds one running instance per user and hands later launches' requests to it over a local
 * socket. `claim` takes the socket in the folder, and a null pointer means another instance
 * already holds it. `forward` is the sending side: it connects, sends one request line and waits
 * for one reply line. `start` runs `run` on its own thread: it polls the listening socket and open
 * connections, reads each connection up to its first newline, parses the line against the
 * manifest, passes the request to the deliver callback on that thread, replies and closes. `close`
 * (also run by the destructor) stops the thread and releases the socket.
 */
#include "platform/uikit/InstanceChannel.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/LocalSocket.h"

namespace uikit {

namespace {

namespace fs = std::filesystem;
using foundation::NSError;
using Clock = std::chrono::steady_clock;
using localsocket::connectTo;
using localsocket::millisecondsUntil;
using localsocket::peerUid;
using localsocket::sendAll;
using localsocket::socketAddress;

void log(foundation::OSLogType type, const std::string& message)
{
    foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "Instance"), type, message);
}

// Wraps an instance error code and text as the failure side of a `std::expected`.
std::unexpected<NSError> failure(InstanceError code, std::string message)
{
    return std::unexpected(makeInstanceError(code, std::move(message)));
}

// "%g" keeps the logged limit short, so 5 prints as "5" and 2.5 as "2.5".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// One connection being read by the listening thread.
struct Connection {
    int fd;
    Clock::time_point deadline;
    std::string buffer;
};

} // namespace

fs::path InstanceChannel::defaultFolder()
{
    const fs::path identifier = foundation::Paths::kBundleIdentifier;
    const char* home = std::getenv("BIVISTA_HOME");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // The runtime directory is used only when BIVISTA_HOME is unset or empty and XDG_RUNTIME_DIR
    // names an absolute, existing directory; otherwise the socket lives under the cache folder.
    if (!(home && *home) && runtime && fs::path(runtime).is_absolute() && fs::is_directory(runtime, ec))
        return fs::path(runtime) / identifier;
    return foundation::Paths::cacheHome() / identifier / "run";
}

InstanceChannel::InstanceChannel(Private, fs::path folder, ApplicationManifest manifest, Limits limits, int lockFd, int listenFd)
    : m_folder(std::move(folder)), m_manifest(std::move(manifest)), m_limits(limits), m_lockFd(lockFd), m_listenFd(listenFd)
{
}

std::expected<std::unique_ptr<InstanceChannel>, NSError> InstanceChannel::claim(const fs::path& folder,
    ApplicationManifest manifest, Limits limits)
{
    auto claimed = localsocket::claimSocket(folder, "instance");
    if (!claimed)
        return failure(InstanceError::unavailable, claimed.error());
    // The claim succeeded but found the socket already held, so null tells the caller to forward
    // instead.
    if (!*claimed)
        return nullptr;
    if ((*claimed)->replacedStale)
        log(foundation::OSLogType::info, "Replaced the socket of an instance that is gone");
    const int lockFd = (*claimed)->lockFd;
    const int listenFd = (*claimed)->listenFd;
    return std::make_unique<InstanceChannel>(Private{}, folder, std::move(manifest), limits, lockFd, listenFd);
}

std::expected<void, NSError> InstanceChannel::forward(const fs::path& folder, const InstanceRequest& request, double timeoutSeconds)
{
    // Fractional seconds become a clock point, e.g. 0.5 gives now + 500 ms; the same deadline
    // bounds connecting, sending and waiting for the reply.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    auto address = socketAddress(folder / "instance.sock");
    if (!address)
        return failure(InstanceError::unavailable, localsocket::socketPathTooLong(folder / "instance.sock"));
    int fd = -1;
    // An instance holding the lock may still be on its way to listening.
    while ((fd = connectTo(*address)) < 0) {
        if (Clock::now() >= deadline)
            return failure(InstanceError::unavailable, systemError("No running instance answers"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Closes the socket on every return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Checks the peer's user before sending, so no request reaches a process run by another user.
    if (auto uid = peerUid(fd); !uid || !isPeerAllowed(*uid, ::geteuid()))
        return failure(InstanceError::refusedPeer, "The running instance belongs to another user");
    if (!sendAll(fd, request.line(), deadline))
        return failure(InstanceError::noAnswer, systemError("The request could not be sent"));
    std::string answer;
    char chunk[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, millisecondsUntil(deadline));
        if (ready == 0)
            return failure(InstanceError::timedOut, "The running instance did not answer in time");
        // A poll interrupted by a signal is retried with the time still left before the deadline.
        if (ready < 0 && errno == EINTR)
            continue;
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return failure(InstanceError::noAnswer, "The running instance closed the connection without an answer");
        answer.append(chunk, static_cast<std::size_t>(got));
        // Only the text up to the first newline is the reply; an answer with no newline after 64
        // KiB is given up on rather than buffered without end.
        if (auto end = answer.find('\n'); end != std::string::npos)
            return parseInstanceReply(std::string_view(answer).substr(0, end));
        if (answer.size() > 64 * 1024)
            return failure(InstanceError::noAnswer, "The running instance gave no readable answer");
    }
}

InstanceChannel::~InstanceChannel()
{
    close();
}

void InstanceChannel::start(Deliver deliver)
{
    // Starts only once, and never after `close`.
    if (m_thread.joinable() || m_closed)
        return;
    m_deliver = std::move(deliver);
    // The eventfd exists only so that `close` can wake the blocking poll in `run`.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

void InstanceChannel::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_thread.joinable()) {
        std::uint64_t one = 1;
        // Writing to the eventfd makes `fds[0]` readable, which ends the loop in `run` before the
        // join.
        [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    // Hands the lock and listening descriptors back together with the socket path so both are
    // released.
    localsocket::ClaimedSocket socket{m_lockFd, m_listenFd};
    localsocket::releaseSocket(socket, socketPath());
}

void InstanceChannel::run()
{
    std::map<int, Connection> connections;
    // Logs a refusal, sends the reply line, closes the connection and drops it from the map. The
    // send is bounded by the connection's deadline or 200 ms from now, whichever comes first, so a
    // peer that never reads cannot hold up the loop for long.
    auto finish = [&](int fd, const std::expected<void, NSError>& result) {
        auto& connection = connections.at(fd);
        if (!result)
            log(foundation::OSLogType::error, "Refused a request: " + result.error().localizedDescription());
        sendAll(fd, instanceReplyLine(result), std::min(connection.deadline, Clock::now() + std::chrono::milliseconds(200)));
        ::close(fd);
        connections.erase(fd);
    };
    auto handleLine = [&](int fd, std::string_view line) {
        auto request = InstanceRequest::parse(line, m_manifest);
        if (!request) {
            finish(fd, std::unexpected(request.error()));
            return;
        }
        // The deliver callback runs on the listening thread, and its result becomes the reply.
        finish(fd, m_deliver(std::move(*request)));
    };
    // Drains the non-blocking socket until it has nothing more, hits end of stream, finds a
    // newline or passes the limit. After a request is handled the connection is closed, so bytes
    // after the newline are dropped.
    auto readFrom = [&](int fd) {
        auto& connection = connections.at(fd);
        char chunk[4096];
        for (;;) {
            ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // A peer that closes before sending anything is dropped silently; one that sent a
            // partial line gets a malformed reply.
            if (got <= 0) {
                if (connection.buffer.empty()) {
                    ::close(fd);
                    connections.erase(fd);
                } else {
                    finish(fd, failure(InstanceError::malformed, "The request ended without a newline"));
                }
                return;
            }
            connection.buffer.append(chunk, static_cast<std::size_t>(got));
            auto end = connection.buffer.find('\n');
            // The newline must fall within the limit. With lineBytes 4, "abcd\n" is accepted (end
            // 4), but "abcde\n" has end 5 and a buffer of 6, so the check below refuses it as too
            // long.
            if (end != std::string::npos && end <= m_limits.lineBytes) {
                std::string line = connection.buffer.substr(0, end);
                handleLine(fd, line);
                return;
            }
            if (connection.buffer.size() > m_limits.lineBytes) {
                finish(fd, failure(InstanceError::lineTooLong,
                    "The request is longer than " + std::to_string(m_limits.lineBytes) + " bytes"));
                return;
            }
        }
    };

    for (;;) {
        // The poll set is rebuilt each pass: index 0 is the wake eventfd, index 1 the listener,
        // and the connections start at index 2.
        std::vector<pollfd> fds{{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        auto nearest = Clock::time_point::max();
        for (auto& [fd, connection] : connections) {
            fds.push_back({fd, POLLIN, 0});
            nearest = std::min(nearest, connection.deadline);
        }
        // With no open connections, poll waits without a timeout; otherwise it wakes at the
        // nearest connection deadline.
        int timeout = nearest == Clock::time_point::max() ? -1 : millisecondsUntil(nearest);
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            log(foundation::OSLogType::error, systemError("The instance channel stopped"));
            break;
        }
        if (fds[0].revents)
            break;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents && connections.contains(fds[i].fd))
                readFrom(fds[i].fd);
        }
        const auto now = Clock::now();
        // The iterator is advanced before `finish`, because `finish` erases this entry and would
        // otherwise invalidate it.
        for (auto it = connections.begin(); it != connections.end();) {
            int fd = it->first;
            ++it;
            if (connections.at(fd).deadline <= now)
                finish(fd, failure(InstanceError::timedOut, "No whole request came within "
                    + seconds(m_limits.connectionSeconds) + " s"));
        }
        // Accepts until accept4 fails, which on the non-blocking listener happens once the queue
        // is empty. Each new connection's deadline counts from its acceptance.
        if (fds[1].revents & POLLIN) {
            for (;;) {
                int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                auto uid = peerUid(fd);
                // A peer of another user, or one whose user cannot be read, gets a refusal reply
                // within 100 ms and is closed.
                if (!uid || !isPeerAllowed(*uid, ::geteuid())) {
                    log(foundation::OSLogType::error, "Refused a connection from user id "
                        + (uid ? std::to_string(*uid) : std::string("unknown")) + ": only this user may talk to the instance");
                    sendAll(fd, instanceReplyLine(failure(InstanceError::refusedPeer, "Refused: another user's instance")),
                        Clock::now() + std::chrono::milliseconds(100));
                    ::close(fd);
                    continue;
                }
                // Beyond the connection limit the socket is closed with no reply at all.
                if (connections.size() >= m_limits.connections) {
                    log(foundation::OSLogType::error, "Refused a connection: too many at once");
                    ::close(fd);
                    continue;
                }
                const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_limits.connectionSeconds));
                connections.emplace(fd, Connection{fd, Clock::now() + limit, {}});
            }
        }
    }
    // Connections still open when the loop stops are closed without a reply.
    for (auto& [fd, connection] : connections)
        ::close(fd);
}

} // namespace uikit
