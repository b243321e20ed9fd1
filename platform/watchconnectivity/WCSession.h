#pragma once
// The watch session: how a remote (`bivista-remote`, or anything that speaks its lines) drives the
// running program. Activation listens on the Unix socket "remote.sock" beside the instance channel's
// "instance.sock" (InstanceChannel::defaultFolder(): a private folder of the user), a
// LocalLineServer: mode 0600, connections from processes of the same user only (SO_PEERCRED).
// Each line a connection sends is one message (WCMessageLine.h: a JSON object of at most 4 KiB)
// and gets one answer line. A line that is not a JSON object, or holds a NUL byte, is refused with
// a log line (category "WatchConnectivity"; at most one of a kind a second, see LineServiceVoice)
// and the connection goes on; a line too long is refused
// so and the connection closed (where it ends cannot be trusted); a connection that sends no whole
// line for 2 s (on the platform clock) is answered so and closed. A socket left by a killed program
// is replaced; one that still answers is never taken over (activation then completes with an
// error). When the socket file is removed while the session listens, it listens on the path again
// at once (the server watches the path); something else in its place is left alone and logged,
// and the session listens once it is gone. The session stays active throughout.
//
// Threads: the session owns a serial queue ("WCSession"), on which it reads the connections,
// answers them and calls the delegate; the sockets are watched by DispatchSource. The answers
// never wait for the main thread. The delegate is held weakly. activate() and deactivate() may be
// called from any thread, the session's queue included.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/LineServiceVoice.h"
#include "platform/foundation/LocalLineServer.h"
#include "platform/watchconnectivity/WCSessionDelegate.h"

namespace watchconnectivity {

class WCSession : public std::enable_shared_from_this<WCSession> {
public:
    struct Configuration {
        std::filesystem::path folder;
        std::size_t lineBytes = 4096;
        double silenceSeconds = 2.0;
        // Connections beyond this many at once wait in the backlog until one ends.
        std::size_t connections = 16;
        // Whose connections are taken; none: this process's user.
        std::optional<unsigned> acceptedUid = std::nullopt;
    };

    // The desktop always has a session (the remote is a local program).
    static bool isSupported() { return true; }
    // The process's session, on the default folder; it lives until the process ends.
    static const std::shared_ptr<WCSession>& defaultSession();
    // A session of its own (tests); deactivated when destroyed.
    static std::shared_ptr<WCSession> make(Configuration configuration);
    // Where the default session listens: beside the instance channel's socket.
    static std::filesystem::path defaultFolder();

    ~WCSession();
    WCSession(const WCSession&) = delete;
    WCSession& operator=(const WCSession&) = delete;

    std::shared_ptr<WCSessionDelegate> delegate() const;
    void setDelegate(std::weak_ptr<WCSessionDelegate> delegate);

    // Listens when this returns, or has failed; the delegate hears the outcome on the session's
    // queue. A second activate() while active does nothing.
    void activate();
    // Stops listening: open connections are closed, the socket file removed, the delegate told.
    // Idempotent; activate() may follow.
    void deactivate();
    WCSessionActivationState activationState() const;

    std::filesystem::path socketPath() const { return m_configuration.folder / "remote.sock"; }
    const std::shared_ptr<foundation::DispatchQueue>& queue() const { return m_queue; }

private:
    struct Private {};

public:
    WCSession(Private, Configuration configuration);

private:
    // On the session's queue.
    void handleLine(std::string line, foundation::LocalLineServer::Answer answer);
    void tellDelegateActivation(WCSessionActivationState state, std::optional<foundation::NSError> error);

    const Configuration m_configuration;
    const foundation::LocalLineServer::Configuration m_serverConfiguration;
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
    const foundation::LineServiceVoice m_voice;
    mutable std::mutex m_mutex;
    std::weak_ptr<WCSessionDelegate> m_delegate;
    std::shared_ptr<foundation::LocalLineServer> m_server;
    WCSessionActivationState m_state = WCSessionActivationState::notActivated;
};

} // namespace watchconnectivity
