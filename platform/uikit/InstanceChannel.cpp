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

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace uikit {

namespace {

namespace fs = std::filesystem;
using foundation::NSError;
using Clock = std::chrono::steady_clock;

void log(foundation::OSLogType type, const std::string& message)
{
    foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "Instance"), type, message);
}

std::unexpected<NSError> failure(InstanceError code, std::string message)
{
    return std::unexpected(makeInstanceError(code, std::move(message)));
}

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

// The folder must be ours alone: a directory (not a link to one), owned by us, 0700 or tighter.
std::expected<void, NSError> ensurePrivateFolder(const fs::path& folder)
{
    if (!foundation::Paths::ensureDirectory(folder, 0700))
        return failure(InstanceError::unavailable, systemError("The instance folder " + folder.string() + " cannot be made"));
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0)
        return failure(InstanceError::unavailable, systemError("The instance folder " + folder.string() + " cannot be read"));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return failure(InstanceError::unavailable, "The instance folder " + folder.string()
            + " is not a private folder of this user (a folder of mode 0700 that is no link); it is not used");
    return {};
}

std::optional<sockaddr_un> socketAddress(const fs::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    if (text.size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::optional<unsigned> peerUid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

// A connected socket, or -1 with errno set.
int connectTo(const sockaddr_un& address)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
    return left <= 0 ? 0 : static_cast<int>(left + 1);
}

bool sendAll(int fd, std::string_view data, Clock::time_point deadline)
{
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, millisecondsUntil(deadline)) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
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
    if (auto ready = ensurePrivateFolder(folder); !ready)
        return std::unexpected(ready.error());
    const fs::path socketFile = folder / "instance.sock";
    auto address = socketAddress(socketFile);
    if (!address)
        return failure(InstanceError::unavailable, "The instance socket path " + socketFile.string() + " is too long");

    int lockFd = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return failure(InstanceError::unavailable, systemError("The instance lock cannot be opened"));
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        ::close(lockFd);
        if (saved == EWOULDBLOCK)
            return nullptr;
        errno = saved;
        return failure(InstanceError::unavailable, systemError("The instance lock cannot be taken"));
    }
    // The lock is ours, so no instance of ours listens; but a socket that still answers belongs to
    // someone alive, and is never taken over.
    if (int live = connectTo(*address); live >= 0) {
        ::close(live);
        ::close(lockFd);
        return nullptr;
    }
    if (::unlink(socketFile.c_str()) == 0)
        log(foundation::OSLogType::info, "Replaced the socket of an instance that is gone");

    int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0
        || ::chmod(socketFile.c_str(), 0600) != 0 || ::listen(listenFd, 16) != 0) {
        auto message = systemError("The instance socket " + socketFile.string() + " cannot be set up");
        if (listenFd >= 0)
            ::close(listenFd);
        ::unlink(socketFile.c_str());
        ::close(lockFd);
        return failure(InstanceError::unavailable, message);
    }
    return std::make_unique<InstanceChannel>(Private{}, folder, std::move(manifest), limits, lockFd, listenFd);
}

std::expected<void, NSError> InstanceChannel::forward(const fs::path& folder, const InstanceRequest& request, double timeoutSeconds)
{
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    auto address = socketAddress(folder / "instance.sock");
    if (!address)
        return failure(InstanceError::unavailable, "The instance socket path is too long");
    int fd = -1;
    // An instance holding the lock may still be on its way to listening.
    while ((fd = connectTo(*address)) < 0) {
        if (Clock::now() >= deadline)
            return failure(InstanceError::unavailable, systemError("No running instance answers"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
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
        if (ready < 0 && errno == EINTR)
            continue;
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return failure(InstanceError::noAnswer, "The running instance closed the connection without an answer");
        answer.append(chunk, static_cast<std::size_t>(got));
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
    if (m_thread.joinable() || m_closed)
        return;
    m_deliver = std::move(deliver);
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
        [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    ::close(m_listenFd);
    // Removed while the lock is still held, so no new instance's socket is removed by mistake.
    ::unlink(socketPath().c_str());
    ::close(m_lockFd);
}

void InstanceChannel::run()
{
    std::map<int, Connection> connections;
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
        finish(fd, m_deliver(std::move(*request)));
    };
    auto readFrom = [&](int fd) {
        auto& connection = connections.at(fd);
        char chunk[4096];
        for (;;) {
            ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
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
        std::vector<pollfd> fds{{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        auto nearest = Clock::time_point::max();
        for (auto& [fd, connection] : connections) {
            fds.push_back({fd, POLLIN, 0});
            nearest = std::min(nearest, connection.deadline);
        }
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
        for (auto it = connections.begin(); it != connections.end();) {
            int fd = it->first;
            ++it;
            if (connections.at(fd).deadline <= now)
                finish(fd, failure(InstanceError::timedOut, "No whole request came within "
                    + seconds(m_limits.connectionSeconds) + " s"));
        }
        if (fds[1].revents & POLLIN) {
            for (;;) {
                int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                auto uid = peerUid(fd);
                if (!uid || !isPeerAllowed(*uid, ::geteuid())) {
                    log(foundation::OSLogType::error, "Refused a connection from user id "
                        + (uid ? std::to_string(*uid) : std::string("unknown")) + ": only this user may talk to the instance");
                    sendAll(fd, instanceReplyLine(failure(InstanceError::refusedPeer, "Refused: another user's instance")),
                        Clock::now() + std::chrono::milliseconds(100));
                    ::close(fd);
                    continue;
                }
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
    for (auto& [fd, connection] : connections)
        ::close(fd);
}

} // namespace uikit
