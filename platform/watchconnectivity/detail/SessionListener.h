#pragma once
// The listening side of an activated WCSession: the claimed socket, the thread that waits on it
// (epoll, one-shot, so a socket is looked at again only once its work on the queue is done) and the
// connections, which belong to the session's queue. Made by activate(), stopped by deactivate().

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/uikit/LocalSocket.h"
#include "platform/watchconnectivity/WCSession.h"

namespace watchconnectivity::detail {

class SessionListener : public std::enable_shared_from_this<SessionListener> {
public:
    // Listening when this returns. `session` must outlive the listener's activity (until stop()).
    static std::expected<std::shared_ptr<SessionListener>, foundation::NSError> start(WCSession& session,
        const WCSession::Configuration& configuration, std::shared_ptr<foundation::DispatchQueue> queue);

    ~SessionListener();
    SessionListener(const SessionListener&) = delete;
    SessionListener& operator=(const SessionListener&) = delete;

    // Ends the thread, closes every connection and removes the socket; waits for the queue's
    // current block unless called on the queue.
    void stop();

private:
    struct Private {};

public:
    SessionListener(Private, WCSession& session, const WCSession::Configuration& configuration,
        std::shared_ptr<foundation::DispatchQueue> queue, uikit::localsocket::ClaimedSocket socket);

private:
    struct Connection {
        int fd = -1;
        std::string buffer;
        bool awaitingReply = false;
        bool peerClosed = false;
        std::uint64_t generation = 0;
    };
    static constexpr std::uint64_t kListenId = 0;
    static constexpr std::uint64_t kWakeId = ~std::uint64_t{0};

    void waitForSockets();
    void onReady(std::uint64_t id);
    void acceptAll();
    void readFrom(std::uint64_t id);
    void processLines(std::uint64_t id);
    void finishIfEnded(std::uint64_t id);
    void handleLine(std::uint64_t id, const std::string& line);
    void answer(std::uint64_t id, const foundation::Dictionary& reply);
    void refuse(std::uint64_t id, const foundation::NSError& error);
    void sendReply(std::uint64_t id, const foundation::Dictionary& reply);
    void scheduleSilence(std::uint64_t id);
    void expire(std::uint64_t id, std::uint64_t generation);
    void rearm(std::uint64_t id, int fd);
    // Looks, every socketCheckSeconds, whether the socket file is still the one bound; when it is
    // gone (or another file took its place), tells the session, which stops listening.
    void scheduleSocketCheck();
    void checkSocket();
    void closeConnection(std::uint64_t id);

    WCSession& m_session;
    const WCSession::Configuration m_configuration;
    const unsigned m_acceptedUid;
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
    uikit::localsocket::ClaimedSocket m_socket;
    int m_epoll = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopped{false};
    // The session's queue only.
    std::map<std::uint64_t, Connection> m_connections;
    std::uint64_t m_lastId = kListenId;
    // The bound socket file (device, inode), and whether the path lost it.
    std::pair<std::uint64_t, std::uint64_t> m_socketIdentity{};
    bool m_socketLost = false;
};

} // namespace watchconnectivity::detail
