/*
 * Serves the watch session's socket with one epoll thread and the session's serial queue. The
 * thread only waits and posts each ready id to the queue, where all accepting, reading, line
 * splitting, replying and closing happen, so the connection map is touched on one queue only.
 * Every descriptor is one-shot and is rearmed only after it has been drained. A connection that is
 * waiting for the delegate's reply is not read until the answer resumes its buffered lines.
 * Timers, socket checks and replies hold the listener weakly.
 */
#include "platform/watchconnectivity/detail/SessionListener.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/watchconnectivity/WCError.h"
#include "platform/watchconnectivity/WCMessageLine.h"

namespace watchconnectivity::detail {

namespace {

using foundation::Dictionary;
using foundation::NSError;
namespace localsocket = uikit::localsocket;

void log(foundation::OSLogType type, const std::string& message)
{
    foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "WatchConnectivity"), type, message);
}

// Formats seconds with %g, e.g. 2.0 as "2".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A slow reader may hold up the queue this long per answer, no longer.
constexpr auto kReplySendLimit = std::chrono::milliseconds(200);

// Answers once, from whichever thread the delegate calls it on; dropped unanswered, it answers so.
struct ReplyState {
    std::shared_ptr<foundation::DispatchQueue> queue;
    std::function<void(const Dictionary&)> deliver;
    // Set by the first reply; later replies and the destructor's fallback then do nothing.
    std::atomic<bool> answered{false};

    void reply(Dictionary message)
    {
        // exchange lets exactly one caller win, even when two threads reply at once.
        if (answered.exchange(true))
            return;
        // deliver is copied into the task because the destructor path posts from a ReplyState that
        // is about to vanish.
        queue->async([deliver = deliver, message = std::move(message)] { deliver(message); });
    }
    ~ReplyState()
    {
        // The last copy of the reply handler dropped unanswered still frees the connection, with a
        // messageReplyFailed refusal.
        if (!answered.load())
            reply(refusalReply(makeWCError(WCErrorCode::messageReplyFailed, "The message was not answered")));
    }
};

} // namespace

// Claims the socket, registers the wake eventfd and the listening socket with epoll, and records
// the bound file's device and inode. Only after that are the thread and the first socket check
// started. If the watch setup fails, the socket is released before returning.
std::expected<std::shared_ptr<SessionListener>, NSError> SessionListener::start(WCSession& session,
    const WCSession::Configuration& configuration, std::shared_ptr<foundation::DispatchQueue> queue)
{
    auto claimed = localsocket::claimSocket(configuration.folder, "remote");
    if (!claimed)
        return std::unexpected(makeWCError(WCErrorCode::genericError, claimed.error()));
    if (!*claimed)
        return std::unexpected(makeWCError(WCErrorCode::genericError,
            "Another running program already listens on " + session.socketPath().string()));
    if ((*claimed)->replacedStale)
        log(foundation::OSLogType::info, "Replaced the remote socket of a program that is gone");
    auto listener = std::make_shared<SessionListener>(Private{}, session, configuration, std::move(queue), **claimed);
    listener->m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    listener->m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The wake eventfd is level-triggered and never rearmed, so a single write from stop() or the
    // destructor ends the thread.
    epoll_event wake{EPOLLIN, {.u64 = kWakeId}};
    // One-shot: the listening socket stays quiet until onReady has accepted everything and rearmed
    // it.
    epoll_event listening{EPOLLIN | EPOLLONESHOT, {.u64 = kListenId}};
    if (listener->m_epoll < 0 || listener->m_wake < 0
        || ::epoll_ctl(listener->m_epoll, EPOLL_CTL_ADD, listener->m_wake, &wake) != 0
        || ::epoll_ctl(listener->m_epoll, EPOLL_CTL_ADD, listener->m_socket.listenFd, &listening) != 0) {
        auto error = makeWCError(WCErrorCode::genericError, std::string("The remote socket cannot be watched: ") + std::strerror(errno));
        listener->m_stopped = true;
        localsocket::releaseSocket(listener->m_socket, session.socketPath());
        return std::unexpected(error);
    }
    struct stat bound{};
    // The identity lets checkSocket tell the same file apart from another one put at the same
    // path.
    if (::stat(session.socketPath().c_str(), &bound) == 0)
        listener->m_socketIdentity = {bound.st_dev, bound.st_ino};
    // The thread holds no reference: the listener joins it before it goes.
    listener->m_thread = std::thread([raw = listener.get()] { raw->waitForSockets(); });
    listener->scheduleSocketCheck();
    return listener;
}

SessionListener::SessionListener(Private, WCSession& session, const WCSession::Configuration& configuration,
    std::shared_ptr<foundation::DispatchQueue> queue, localsocket::ClaimedSocket socket)
    : m_session(session)
    , m_configuration(configuration)
    , m_acceptedUid(configuration.acceptedUid.value_or(::geteuid()))
    , m_queue(std::move(queue))
    , m_socket(socket)
{
}

SessionListener::~SessionListener()
{
    if (m_thread.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_wake >= 0)
        ::close(m_wake);
}

void SessionListener::stop()
{
    // exchange makes stop() idempotent and makes the thread, onReady, answer, expire and
    // checkSocket stand down from now on.
    if (m_stopped.exchange(true))
        return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
    // Joining first means no new readiness is posted while the sockets close; tasks that were
    // already posted see m_stopped and return.
    if (m_thread.joinable())
        m_thread.join();
    // The socket goes first: a peer that sees its connection end finds no session left.
    auto closeAll = [this] {
        if (m_socketLost) {
            // Whatever sits on the path now is not ours to remove.
            ::close(m_socket.listenFd);
            ::close(m_socket.lockFd);
            m_socket.listenFd = m_socket.lockFd = -1;
        } else {
            localsocket::releaseSocket(m_socket, m_session.socketPath());
        }
        for (auto& [id, connection] : m_connections)
            ::close(connection.fd);
        m_connections.clear();
    };
    // A session whose last owner lets go inside one of its own delegate calls stops on its queue.
    if (m_queue->isCurrent())
        closeAll();
    else
        m_queue->sync(closeAll);
}

void SessionListener::waitForSockets()
{
    epoll_event events[16];
    for (;;) {
        // No timeout: only a ready descriptor, the wake eventfd or a signal ends the wait.
        int count = ::epoll_wait(m_epoll, events, 16, -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            log(foundation::OSLogType::error, std::string("The remote socket is no longer watched: ") + std::strerror(errno));
            return;
        }
        for (int i = 0; i < count; ++i) {
            const std::uint64_t id = events[i].data.u64;
            // The wake id, or a stop seen here, ends the thread; the rest of the batch is dropped.
            if (id == kWakeId || m_stopped.load())
                return;
            m_queue->async([weak = weak_from_this(), id] {
                if (auto self = weak.lock())
                    self->onReady(id);
            });
        }
    }
}

void SessionListener::onReady(std::uint64_t id)
{
    m_queue->assertCurrent();
    // A readiness posted before stop() that runs after it is ignored.
    if (m_stopped.load())
        return;
    if (id == kListenId) {
        acceptAll();
        // The socket is rearmed only after the accept loop, so a burst of connections costs one
        // wakeup.
        rearm(kListenId, m_socket.listenFd);
        return;
    }
    if (m_connections.contains(id))
        readFrom(id);
}

void SessionListener::acceptAll()
{
    for (;;) {
        int fd = ::accept4(m_socket.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        auto uid = localsocket::peerUid(fd);
        // A peer of another user, or one whose uid cannot be read, gets one refusal line sent
        // within 200 ms. It is then closed and never enters the map.
        if (!uid || *uid != m_acceptedUid) {
            const auto error = makeWCError(WCErrorCode::invalidParameter, "Refused: only the user who runs the program may send it messages");
            log(foundation::OSLogType::error, "Refused a connection from user id " + (uid ? std::to_string(*uid) : std::string("unknown"))
                + ": only the user who runs the program may send it messages");
            localsocket::sendAll(fd, messageLine(refusalReply(error)), std::chrono::steady_clock::now() + kReplySendLimit);
            ::close(fd);
            continue;
        }
        // Beyond the configured count (16 by default) a connection is closed without an answer.
        if (m_connections.size() >= m_configuration.connections) {
            log(foundation::OSLogType::error, "Refused a connection: too many at once");
            ::close(fd);
            continue;
        }
        // Ids only grow, so a late event or timer for a closed connection can never reach a newer
        // one.
        const std::uint64_t id = ++m_lastId;
        epoll_event event{EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, {.u64 = id}};
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            continue;
        }
        Connection connection;
        connection.fd = fd;
        m_connections.emplace(id, std::move(connection));
        // The first silence timer starts at accept.
        scheduleSilence(id);
    }
}

void SessionListener::readFrom(std::uint64_t id)
{
    char chunk[4096];
    for (;;) {
        auto it = m_connections.find(id);
        // Reading pauses while the delegate holds a reply; answer() resumes it.
        if (it == m_connections.end() || it->second.awaitingReply)
            return;
        auto& connection = it->second;
        ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            rearm(id, connection.fd);
            return;
        }
        // Zero bytes means the peer has closed, and any other error is treated the same way. Whole
        // lines still in the buffer are handled before the end is judged.
        if (got <= 0) {
            connection.peerClosed = true;
            processLines(id);
            finishIfEnded(id);
            return;
        }
        connection.buffer.append(chunk, static_cast<std::size_t>(got));
        processLines(id);
    }
}

void SessionListener::processLines(std::uint64_t id)
{
    const std::size_t limit = m_configuration.lineBytes;
    for (;;) {
        auto it = m_connections.find(id);
        if (it == m_connections.end() || it->second.awaitingReply)
            return;
        auto& connection = it->second;
        const auto end = connection.buffer.find('\n');
        // A newline within limit bytes yields one line. With lineBytes 4096, a 4096-byte line
        // (newline at index 4096) passes, and a 4097-byte line does not.
        if (end != std::string::npos && end <= limit) {
            std::string line = connection.buffer.substr(0, end);
            connection.buffer.erase(0, end + 1);
            handleLine(id, line);
            continue;
        }
        // No acceptable newline and more than limit bytes buffered: 4097 bytes without a newline
        // are refused before the rest arrives.
        if (connection.buffer.size() > limit) {
            // Where a line that long ends cannot be trusted, so nothing after it is either.
            refuse(id, makeWCError(WCErrorCode::payloadTooLarge, "The message is longer than " + std::to_string(limit) + " bytes"));
            closeConnection(id);
        }
        return;
    }
}

void SessionListener::finishIfEnded(std::uint64_t id)
{
    auto it = m_connections.find(id);
    // Only a closed peer with no pending reply is finished now; a pending reply finishes it later
    // through answer().
    if (it == m_connections.end() || !it->second.peerClosed || it->second.awaitingReply)
        return;
    // Leftover bytes are a last line with no newline, and they are refused rather than taken as a
    // message.
    if (!it->second.buffer.empty())
        refuse(id, makeWCError(WCErrorCode::invalidParameter, "The message ended without a newline"));
    closeConnection(id);
}

void SessionListener::handleLine(std::uint64_t id, const std::string& line)
{
    auto message = parseMessageLine(line);
    if (!message) {
        refuse(id, message.error());
        return;
    }
    auto delegate = m_session.delegate();
    if (!delegate) {
        refuse(id, makeWCError(WCErrorCode::sessionMissingDelegate, "The program takes no messages now"));
        return;
    }
    // Set before the call, since the delegate may reply at once. The reply is posted to the queue
    // either way, so answer() runs after this returns.
    m_connections.at(id).awaitingReply = true;
    auto state = std::make_shared<ReplyState>();
    state->queue = m_queue;
    state->deliver = [weak = weak_from_this(), id](const Dictionary& reply) {
        if (auto self = weak.lock())
            self->answer(id, reply);
    };
    delegate->sessionDidReceiveMessageReplyHandler(m_session, *message,
        [state = std::move(state)](Dictionary reply) { state->reply(std::move(reply)); });
}

void SessionListener::answer(std::uint64_t id, const Dictionary& reply)
{
    m_queue->assertCurrent();
    auto it = m_connections.find(id);
    // Late replies are dropped: those after stop(), those after the connection closed, and a
    // second delivery.
    if (m_stopped.load() || it == m_connections.end() || !it->second.awaitingReply)
        return;
    it->second.awaitingReply = false;
    // Sending reschedules silence, so the peer gets the full period for its next line.
    sendReply(id, reply);
    // Lines that came meanwhile, then the socket again (or its end).
    processLines(id);
    it = m_connections.find(id);
    // A buffered line may have started another delegate call, leaving the connection waiting
    // again.
    if (it == m_connections.end() || it->second.awaitingReply)
        return;
    // A peer that closed while waiting is finished now. Otherwise the descriptor, unarmed since
    // its last readiness, is rearmed.
    if (it->second.peerClosed)
        finishIfEnded(id);
    else
        rearm(id, it->second.fd);
}

void SessionListener::refuse(std::uint64_t id, const NSError& error)
{
    log(foundation::OSLogType::error, "Refused a message: " + error.localizedDescription());
    sendReply(id, refusalReply(error));
}

void SessionListener::sendReply(std::uint64_t id, const Dictionary& reply)
{
    // The next silence is timed before the peer can see the answer and act on it.
    scheduleSilence(id);
    localsocket::sendAll(m_connections.at(id).fd, messageLine(reply), std::chrono::steady_clock::now() + kReplySendLimit);
}

void SessionListener::scheduleSilence(std::uint64_t id)
{
    // Each schedule bumps the generation, so only the latest timer can expire the connection. For
    // example, accept sets 1 and the first answer sets 2; the timer holding 1 then does nothing.
    const auto generation = ++m_connections.at(id).generation;
    m_queue->asyncAfter(m_configuration.silenceSeconds, [weak = weak_from_this(), id, generation] {
        if (auto self = weak.lock())
            self->expire(id, generation);
    });
}

void SessionListener::expire(std::uint64_t id, std::uint64_t generation)
{
    m_queue->assertCurrent();
    auto it = m_connections.find(id);
    // A connection waiting for the delegate is not timed out; its answer schedules a fresh timer.
    if (m_stopped.load() || it == m_connections.end() || it->second.generation != generation || it->second.awaitingReply)
        return;
    refuse(id, makeWCError(WCErrorCode::messageReplyTimedOut,
        "No whole message came within " + seconds(m_configuration.silenceSeconds) + " s"));
    closeConnection(id);
}

void SessionListener::scheduleSocketCheck()
{
    m_queue->asyncAfter(m_configuration.socketCheckSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->checkSocket();
    });
}

void SessionListener::checkSocket()
{
    m_queue->assertCurrent();
    if (m_stopped.load())
        return;
    struct stat now{};
    const bool present = ::stat(m_session.socketPath().c_str(), &now) == 0;
    // Same device and inode means the file is still ours, so the check is scheduled again.
    if (present && std::pair(now.st_dev, now.st_ino) == m_socketIdentity) {
        scheduleSocketCheck();
        return;
    }
    log(foundation::OSLogType::error, "The remote socket " + m_session.socketPath().string()
        + (present ? " was replaced by another file" : " was removed") + "; the session stops listening");
    // Marked lost so that stop() closes the descriptors without removing whatever now sits at the
    // path; the periodic checks end here.
    m_socketLost = true;
    m_session.socketLost(*this);
}

void SessionListener::rearm(std::uint64_t id, int fd)
{
    // Connections also ask for EPOLLRDHUP so that a peer's half-close wakes the reader.
    epoll_event event{EPOLLIN | EPOLLONESHOT | (id == kListenId ? 0u : EPOLLRDHUP), {.u64 = id}};
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event);
}

void SessionListener::closeConnection(std::uint64_t id)
{
    // An unknown id is ignored, so closing twice does no harm. The descriptor leaves epoll before
    // it is closed, so a reused descriptor number carries no stale registration.
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->second.fd, nullptr);
    ::close(it->second.fd);
    m_connections.erase(it);
}

} // namespace watchconnectivity::detail
