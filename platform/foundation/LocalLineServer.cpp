#include "platform/foundation/LocalLineServer.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/Paths.h"
#include "platform/foundation/detail/PathWatcher.h"

namespace foundation {

namespace detail {

// Answers once, from whichever thread the handler calls it on; dropped unanswered, it says so.
class LineAnswer {
public:
    // The answer line (none: unanswered), and whether it refuses a bad line.
    using Give = std::function<void(std::optional<std::string>, bool bad)>;
    explicit LineAnswer(Give give) : m_give(std::move(give)) {}
    ~LineAnswer()
    {
        if (!m_answered.exchange(true))
            m_give(std::nullopt, false);
    }
    LineAnswer(const LineAnswer&) = delete;
    LineAnswer& operator=(const LineAnswer&) = delete;
    void answer(std::string line, bool bad)
    {
        if (!m_answered.exchange(true))
            m_give(std::move(line), bad);
    }

private:
    Give m_give;
    std::atomic<bool> m_answered{false};
};

} // namespace detail

void LocalLineServer::Answer::operator()(std::string line) const
{
    m_state->answer(std::move(line), false);
}

void LocalLineServer::Answer::refuse(std::string line) const
{
    m_state->answer(std::move(line), true);
}

namespace {

namespace fs = std::filesystem;

// The owners' lines come with or without their newline; each goes out with exactly one.
std::string endedLine(std::string line)
{
    if (line.empty() || line.back() != '\n')
        line += '\n';
    return line;
}

} // namespace

std::expected<std::shared_ptr<LocalLineServer>, std::string> LocalLineServer::claim(Configuration configuration,
    std::shared_ptr<DispatchQueue> queue)
{
    if (auto ready = localsocket::ensurePrivateFolder(configuration.folder); !ready)
        return std::unexpected(ready.error());
    const fs::path path = configuration.folder / (configuration.name + ".sock");
    if (auto address = localsocket::SocketAddress::of(path); !address)
        return std::unexpected(address.error().reason);
    auto lock = localsocket::takeLock(configuration.folder, configuration.name);
    if (!lock)
        return std::unexpected(lock.error());
    if (!*lock)
        return nullptr;
    auto server = std::make_shared<LocalLineServer>(Private{}, std::move(configuration), std::move(queue), **lock);
    // The lock is ours, so no process of ours listens; but a socket that still answers belongs to
    // someone alive, and is never taken over.
    const auto state = localsocket::lookAt(path);
    if (state == localsocket::PathState::liveSocket) {
        server->m_closed = true;
        return nullptr;
    }
    if (state == localsocket::PathState::free || state == localsocket::PathState::staleSocket) {
        auto listening = localsocket::listenOn(path);
        if (!listening) {
            server->m_closed = true;
            return std::unexpected(listening.error());
        }
        server->m_listenFd = *listening;
        server->m_socketIdentity = localsocket::identityOf(path);
        server->m_replacedStale = state == localsocket::PathState::staleSocket;
    } else {
        server->listenIfFree();
    }
    return server;
}

LocalLineServer::LocalLineServer(Private, Configuration configuration, std::shared_ptr<DispatchQueue> queue, int lockFd)
    : m_configuration(std::move(configuration))
    , m_acceptedUid(m_configuration.acceptedUid.value_or(::geteuid()))
    , m_queue(std::move(queue))
    , m_notices(LogLimiter::make(m_queue))
    , m_lockFd(lockFd)
{
}

LocalLineServer::~LocalLineServer()
{
    if (!m_closed) {
        close();
        return;
    }
    // A claim that found no server: give the lock back.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::optional<std::string> LocalLineServer::blockedReason() const
{
    return m_blockedReason;
}

void LocalLineServer::log(OSLogType type, const std::string& message) const
{
    writeLog(OSLog(Paths::kBundleIdentifier, m_configuration.logCategory), type, message);
}

void LocalLineServer::start(Handlers handlers)
{
    m_queue->async([weak = weak_from_this(), handlers = std::move(handlers)]() mutable {
        auto self = weak.lock();
        if (!self || self->m_closed || self->m_started)
            return;
        self->m_started = true;
        self->m_handlers = std::move(handlers);
        if (self->m_listenFd >= 0) {
            self->m_listenSource = DispatchSource::makeReadSource(self->m_listenFd, self->m_queue, [weak] {
                if (auto server = weak.lock())
                    server->acceptAll();
            });
        }
        // Watched before the look, so that nothing done to the path after the look goes unseen.
        self->m_pathWatcher = detail::PathWatcher::make(self->socketPath(), self->m_queue, [weak] {
            if (auto server = weak.lock())
                server->checkPath();
        });
        if (!self->m_pathWatcher)
            self->log(OSLogType::error, "The socket path " + self->socketPath().string() + " cannot be watched ("
                + std::strerror(errno) + "); should the socket be removed, it is not listened on again");
        self->checkPath();
    });
}

void LocalLineServer::close()
{
    auto closeAll = [this] {
        if (m_closed)
            return;
        m_closed = true;
        if (m_pathWatcher)
            m_pathWatcher->cancel();
        m_pathWatcher.reset();
        // The socket goes first: a peer that sees its connection end finds no server left.
        if (m_listenFd >= 0 && localsocket::identityOf(socketPath()) == m_socketIdentity)
            ::unlink(socketPath().c_str());
        stopListening();
        while (!m_connections.empty())
            closeConnection(m_connections.begin()->first);
        ::close(m_lockFd);
        m_lockFd = -1;
    };
    if (m_queue->isCurrent())
        closeAll();
    else
        m_queue->sync(closeAll);
}

std::optional<std::string> LocalLineServer::holdFolderAndLock()
{
    // The folder may have gone with everything in it (a user clearing the cache). Made again as at
    // the claim, it holds a new lock file: the lock held is on a file that is gone, and would let
    // the next claim start a second server beside this one.
    if (auto ready = localsocket::ensurePrivateFolder(m_configuration.folder); !ready)
        return ready.error();
    const fs::path lockPath = m_configuration.folder / (m_configuration.name + ".lock");
    if (m_lockFd >= 0 && localsocket::identityOf(m_lockFd) == localsocket::identityOf(lockPath))
        return std::nullopt;
    auto lock = localsocket::takeLock(m_configuration.folder, m_configuration.name);
    if (!lock)
        return lock.error();
    if (!*lock)
        return "Another process holds the lock " + lockPath.string();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = **lock;
    return std::nullopt;
}

void LocalLineServer::listenIfFree()
{
    const fs::path path = socketPath();
    auto state = localsocket::lookAt(path);
    std::optional<std::string> reason;
    std::string afterwards = "it is left alone, and listened on once it is gone";
    if (state == localsocket::PathState::free || state == localsocket::PathState::staleSocket) {
        reason = holdFolderAndLock();
        // The folder made again: what sits on the path now is looked at anew.
        if (reason)
            afterwards = path.string() + " is listened on once that changes";
        else
            state = localsocket::lookAt(path);
    }
    if (reason) {
        // The folder or the lock cannot be had: nothing is listened on.
    } else if (state == localsocket::PathState::foreign || state == localsocket::PathState::inaccessible) {
        reason = localsocket::foreignPathReason(path);
    } else if (state == localsocket::PathState::liveSocket) {
        reason = "Another program's socket answers on " + path.string();
    } else if (auto listening = localsocket::listenOn(path); !listening) {
        reason = listening.error();
    } else {
        m_listenFd = *listening;
        m_socketIdentity = localsocket::identityOf(path);
        if (m_blockedReason)
            log(OSLogType::default_, "Listening on " + path.string() + " again");
        m_blockedReason.reset();
        if (m_started) {
            m_listenSource = DispatchSource::makeReadSource(m_listenFd, m_queue, [weak = weak_from_this()] {
                if (auto server = weak.lock())
                    server->acceptAll();
            });
        }
        return;
    }
    if (reason != m_blockedReason)
        log(OSLogType::error, *reason + "; " + afterwards);
    m_blockedReason = reason;
}

void LocalLineServer::stopListening()
{
    if (m_listenSource)
        m_listenSource->cancel();
    m_listenSource.reset();
    m_acceptingHeld = false;
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    m_socketIdentity.reset();
}

void LocalLineServer::checkPath()
{
    m_queue->assertCurrent();
    if (m_closed)
        return;
    const fs::path path = socketPath();
    if (m_listenFd >= 0) {
        const auto now = localsocket::identityOf(path);
        if (now && now == m_socketIdentity)
            return;
        // The file we bound is gone from the path; whatever sits there now is not ours to remove.
        stopListening();
        if (now) {
            log(OSLogType::error, "The socket " + path.string() + " was replaced by something else");
        } else {
            log(OSLogType::error, "The socket " + path.string() + " was removed; listening on it again");
            m_blockedReason = "The socket " + path.string() + " was removed";
        }
    }
    listenIfFree();
}

void LocalLineServer::acceptAll()
{
    m_queue->assertCurrent();
    for (;;) {
        if (m_closed || m_listenFd < 0)
            return;
        // Every slot taken: later connections wait in the listen backlog (where their clients'
        // lines wait too) until one ends, rather than being closed unanswered.
        if (m_connections.size() >= m_configuration.connections) {
            holdAccepting(true);
            return;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Nothing waits any more: the burst is over.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                m_burst = {};
            return;
        }
        if (m_burst.held && !m_burst.logged) {
            m_burst.logged = true;
            // A client that connects and goes at once makes a burst after burst.
            m_notices->log("wait", OSLog(Paths::kBundleIdentifier, m_configuration.logCategory), OSLogType::default_,
                "Connections wait for a free slot: all " + std::to_string(m_configuration.connections) + " are taken");
        }
        auto uid = localsocket::peerUid(fd);
        if (!uid || *uid != m_acceptedUid) {
            // A fresh socket's buffer takes one short line; a peer that does not read loses it.
            const auto line = endedLine(m_handlers.refusal({Fault::otherUser, uid}));
            [[maybe_unused]] auto sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        const std::uint64_t id = ++m_lastId;
        auto reader = DispatchSource::makeReadSource(fd, m_queue, [weak = weak_from_this(), id] {
            if (auto self = weak.lock())
                self->readFrom(id);
        });
        if (!reader) {
            ::close(fd);
            continue;
        }
        Connection connection;
        connection.fd = fd;
        connection.reader = std::move(reader);
        m_connections.emplace(id, std::move(connection));
        scheduleSilence(id);
    }
}

void LocalLineServer::readFrom(std::uint64_t id)
{
    m_queue->assertCurrent();
    char chunk[4096];
    for (;;) {
        auto it = m_connections.find(id);
        if (m_closed || it == m_connections.end() || it->second.readingHeld || it->second.peerClosed)
            return;
        auto& connection = it->second;
        const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            // The end stays readable; nothing more is to be read.
            connection.peerClosed = true;
            holdReading(connection, true);
            takeLines(id);
            finishIfEnded(id);
            return;
        }
        connection.input.append(chunk, static_cast<std::size_t>(got));
        takeLines(id);
    }
}

void LocalLineServer::takeLines(std::uint64_t id)
{
    const std::size_t limit = m_configuration.lineBytes;
    for (;;) {
        auto it = m_connections.find(id);
        if (m_closed || it == m_connections.end())
            return;
        auto& connection = it->second;
        if (connection.awaitingAnswer || !connection.output.empty() || connection.closeWhenSent
            || (m_configuration.oneLinePerConnection && connection.lineTaken))
            return;
        const auto end = connection.input.find('\n');
        if (end != std::string::npos && end <= limit) {
            std::string line = connection.input.substr(0, end);
            connection.input.erase(0, end + 1);
            connection.lineTaken = true;
            // A NUL would end the line early for whatever reads it as text after us.
            if (line.find('\0') != std::string::npos) {
                if (countLine(connection, true))
                    connection.closeWhenSent = true;
                refuse(id, {Fault::nulByte});
                continue;
            }
            connection.awaitingAnswer = true;
            holdReading(connection, true);
            auto state = std::make_shared<detail::LineAnswer>(
                [weak = weak_from_this(), queue = m_queue, id](std::optional<std::string> answer, bool bad) {
                    queue->async([weak, id, answer = std::move(answer), bad]() mutable {
                        auto self = weak.lock();
                        if (!self || self->m_closed)
                            return;
                        if (answer)
                            self->answer(id, std::move(*answer), bad);
                        else
                            self->answer(id, self->m_handlers.refusal({Fault::unanswered}), false);
                    });
                });
            m_handlers.line(std::move(line), Answer(std::move(state)));
            continue;
        }
        if (connection.input.size() > limit) {
            connection.closeWhenSent = true;
            refuse(id, {Fault::tooLong});
        }
        return;
    }
}

void LocalLineServer::finishIfEnded(std::uint64_t id)
{
    auto it = m_connections.find(id);
    if (m_closed || it == m_connections.end())
        return;
    auto& connection = it->second;
    if (!connection.peerClosed || connection.awaitingAnswer || !connection.output.empty() || connection.closeWhenSent)
        return;
    const bool halfLine = !connection.input.empty() && !(m_configuration.oneLinePerConnection && connection.lineTaken);
    if (!halfLine) {
        closeConnection(id);
        return;
    }
    connection.closeWhenSent = true;
    refuse(id, {Fault::unterminated});
}

void LocalLineServer::answer(std::uint64_t id, std::string line, bool bad)
{
    m_queue->assertCurrent();
    auto it = m_connections.find(id);
    if (it == m_connections.end() || !it->second.awaitingAnswer)
        return;
    it->second.awaitingAnswer = false;
    if (countLine(it->second, bad))
        it->second.closeWhenSent = true;
    if (send(id, std::move(line)))
        goOn(id);
}

bool LocalLineServer::countLine(Connection& connection, bool bad) const
{
    // A client that only ever sends what is refused is a flood, not a conversation.
    connection.badLines = bad ? connection.badLines + 1 : 0;
    return connection.badLines >= m_configuration.badLines;
}

void LocalLineServer::refuse(std::uint64_t id, const Refusal& refusal)
{
    send(id, m_handlers.refusal(refusal));
}

bool LocalLineServer::send(std::uint64_t id, std::string line)
{
    auto& connection = m_connections.at(id);
    if (m_configuration.oneLinePerConnection)
        connection.closeWhenSent = true;
    connection.output += endedLine(std::move(line));
    // The next silence is timed before the peer can see the answer and act on it.
    scheduleSilence(id);
    return flush(id);
}

bool LocalLineServer::flush(std::uint64_t id)
{
    auto it = m_connections.find(id);
    if (m_closed || it == m_connections.end())
        return false;
    auto& connection = it->second;
    while (!connection.output.empty()) {
        const ssize_t sent = ::send(connection.fd, connection.output.data(), connection.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.output.erase(0, static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!connection.writer) {
                connection.writer = DispatchSource::makeWriteSource(connection.fd, m_queue, [weak = weak_from_this(), id] {
                    if (auto self = weak.lock(); self && self->flush(id))
                        self->goOn(id);
                });
                if (!connection.writer)
                    closeConnection(id);
            }
            return false;
        }
        // The peer is gone.
        closeConnection(id);
        return false;
    }
    if (connection.writer) {
        connection.writer->cancel();
        connection.writer.reset();
    }
    if (connection.closeWhenSent) {
        closeConnection(id);
        return false;
    }
    return true;
}

void LocalLineServer::goOn(std::uint64_t id)
{
    // Lines that came meanwhile, then the socket again (or its end).
    takeLines(id);
    auto it = m_connections.find(id);
    if (m_closed || it == m_connections.end())
        return;
    if (it->second.peerClosed) {
        finishIfEnded(id);
        return;
    }
    if (!it->second.awaitingAnswer && it->second.output.empty() && !it->second.closeWhenSent)
        holdReading(it->second, false);
}

void LocalLineServer::holdReading(Connection& connection, bool hold)
{
    if (hold == connection.readingHeld || (!hold && connection.peerClosed))
        return;
    connection.readingHeld = hold;
    if (hold)
        connection.reader->suspend();
    else
        connection.reader->resume();
}

void LocalLineServer::scheduleSilence(std::uint64_t id)
{
    const auto generation = ++m_connections.at(id).generation;
    m_queue->asyncAfter(m_configuration.silenceSeconds, [weak = weak_from_this(), id, generation] {
        if (auto self = weak.lock())
            self->expire(id, generation);
    });
}

void LocalLineServer::expire(std::uint64_t id, std::uint64_t generation)
{
    m_queue->assertCurrent();
    auto it = m_connections.find(id);
    if (m_closed || it == m_connections.end() || it->second.generation != generation || it->second.awaitingAnswer)
        return;
    // A peer that has not taken its last answer in all that time is not reading.
    if (!it->second.output.empty()) {
        closeConnection(id);
        return;
    }
    it->second.closeWhenSent = true;
    refuse(id, {Fault::silent});
}

void LocalLineServer::closeConnection(std::uint64_t id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    auto& connection = it->second;
    connection.reader->cancel();
    if (connection.writer)
        connection.writer->cancel();
    ::close(connection.fd);
    m_connections.erase(it);
    // A slot is free: the first connection waiting in the backlog takes it.
    if (!m_closed)
        holdAccepting(false);
}

void LocalLineServer::holdAccepting(bool hold)
{
    if (hold == m_acceptingHeld || !m_listenSource)
        return;
    m_acceptingHeld = hold;
    if (hold) {
        m_burst.held = true;
        m_listenSource->suspend();
    } else {
        m_listenSource->resume();
    }
}

} // namespace foundation
