#pragma once
// A server of lines on a Unix socket `<folder>/<name>.sock`: the one under the instance channel
// ("instance.sock") and the watch session ("remote.sock").
//
// Claim. The socket's name is this process's while it holds the lock `<name>.lock`; of two
// processes that claim at once exactly one gets it. A socket left on the path by a process that
// is gone is replaced; one that still answers is never taken over (the claim then finds no
// server). Something that is not a socket on the path (a folder, a file, a link) is left alone:
// the server holds the lock all the same, logs why it cannot listen, and listens once the path is
// free. From start() on, the path is watched (inotify, through DispatchSource), so the server acts
// at once: when our socket file is removed it listens on the path again (when its folder went
// too, it makes the folder again, private as at the claim, and takes the lock anew in it, so that
// no claim made meanwhile becomes a second server); when something else
// takes its place (a file, a folder, another program's socket), that is logged and left alone
// until it is gone from the path.
//
// Connections. Only peers of `acceptedUid` (SO_PEERCRED) are taken; another user's connection is
// answered with the refusal for `otherUser` and closed before it says anything. While
// `connections` are open, later ones are not accepted: they wait in the listen backlog, their
// lines with them, until one ends (a silent one ends after `silenceSeconds`), and are taken in the
// order they came; a full backlog refuses a client's connect, which LocalLineClient tries again.
// Connections that had to wait are logged once for the burst, not once each, and bursts at most
// once a second (LogLimiter), then the latest with the count of the others. A line is every byte
// before a newline, at most `lineBytes` of them; each line gets one answer line, in order: the
// next line of a connection waits until the answer to the one before is sent. What the server
// refuses itself gets the answer the owner's `refusal` gives: a line holding a NUL byte (the
// connection goes on, but the line is bad: `badLines` bad lines, the owner's refusals counted
// too, without a good line between close the connection after the last answer), a line longer
// than the limit (the connection is closed: where that line ends cannot be trusted), a
// connection that ends in the middle of a line, one that sends no whole
// line for `silenceSeconds` on the platform clock (timed from the connection or from its last
// answer), and a line whose handler let its answer go unanswered. With `oneLinePerConnection` the
// connection closes after its first answer. Answers are written without waiting: what the peer
// does not take at once is sent when the socket is writable, and the silence time-out also ends a
// peer that never reads.
//
// Threads. Everything runs on the owner's serial queue, where the line handler is called; the
// descriptors are watched by DispatchSource. An answer may be given from any thread. close()
// may be called from any thread, the queue's included; once it returns, no handler is called.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchSource.h"
#include "platform/foundation/LocalSocket.h"
#include "platform/foundation/LogLimiter.h"
#include "platform/foundation/OSLog.h"

namespace foundation {

namespace detail {
class PathWatcher;
class LineAnswer;
}

class LocalLineServer : public std::enable_shared_from_this<LocalLineServer> {
public:
    struct Configuration {
        std::filesystem::path folder;
        // The socket is `<name>.sock`, its lock `<name>.lock`.
        std::string name;
        std::size_t lineBytes = 4096;
        double silenceSeconds = 2.0;
        std::size_t connections = 16;
        // Whose connections are taken; none: this process's user.
        std::optional<unsigned> acceptedUid = std::nullopt;
        bool oneLinePerConnection = false;
        // A connection that sends this many bad lines without a good one between is closed after
        // the last one's answer.
        std::size_t badLines = 100;
        // The log category of the server's own notices.
        std::string logCategory = "LocalSocket";
    };

    enum class Fault { otherUser, nulByte, tooLong, unterminated, silent, unanswered };
    struct Refusal {
        Fault fault;
        std::optional<unsigned> peerUid = std::nullopt; // otherUser
    };
    // Gives the answer line, with or without its newline (the server ends it with one): the call
    // for a line taken, `refuse` for a bad one. Call once, from any thread; later calls do nothing,
    // and one never made answers with the refusal for `unanswered`.
    class Answer {
    public:
        explicit Answer(std::shared_ptr<detail::LineAnswer> state) : m_state(std::move(state)) {}
        void operator()(std::string line) const;
        void refuse(std::string line) const;

    private:
        std::shared_ptr<detail::LineAnswer> m_state;
    };
    struct Handlers {
        // A whole line, without its newline; it holds no NUL byte.
        std::function<void(std::string line, Answer answer)> line;
        // The answer line for a refusal of the server's own, with or without its newline; the owner
        // logs it there as it likes (LineServiceVoice words and logs them for the program's services).
        std::function<std::string(const Refusal&)> refusal;
    };

    // Null when another process holds the lock or a socket that still answers sits on the path.
    // Errors: the folder is not private, or the socket cannot be set up.
    static std::expected<std::shared_ptr<LocalLineServer>, std::string> claim(Configuration configuration,
        std::shared_ptr<DispatchQueue> queue);

    ~LocalLineServer();
    LocalLineServer(const LocalLineServer&) = delete;
    LocalLineServer& operator=(const LocalLineServer&) = delete;

    // Starts taking connections (those that came since the claim wait in the backlog) and
    // watching the path, which is looked at once then. Once; not after close().
    void start(Handlers handlers);
    // Stops: closes every connection, removes the socket file when it is still ours and gives up
    // the lock. Idempotent.
    void close();

    std::filesystem::path socketPath() const { return m_configuration.folder / (m_configuration.name + ".sock"); }
    // Whether the claim replaced a socket left by a process that is gone.
    bool replacedStale() const { return m_replacedStale; }
    // Why the server does not listen now (something else holds its path); none while it listens.
    // The server's queue only (and before start()).
    std::optional<std::string> blockedReason() const;

private:
    struct Private {};

public:
    LocalLineServer(Private, Configuration configuration, std::shared_ptr<DispatchQueue> queue, int lockFd);

private:
    struct Connection {
        int fd = -1;
        std::shared_ptr<DispatchSource> reader;
        std::shared_ptr<DispatchSource> writer; // made when an answer does not go out at once
        std::string input;
        std::string output;
        bool awaitingAnswer = false;
        bool readingHeld = false;
        bool peerClosed = false;
        bool closeWhenSent = false;
        bool lineTaken = false;
        // Bad lines since the last good one.
        std::size_t badLines = 0;
        std::uint64_t generation = 0;
    };

    void log(OSLogType type, const std::string& message) const;
    // Makes the folder again when it went, and takes the lock anew when its file went; why not, when
    // that fails.
    std::optional<std::string> holdFolderAndLock();
    // Listens on the path when it is free (or holds a stale socket); otherwise notes why not.
    void listenIfFree();
    void stopListening();
    void acceptAll();
    // Stops taking connections while every slot is taken (they wait in the backlog), and takes
    // them again once one is free.
    void holdAccepting(bool hold);
    void readFrom(std::uint64_t id);
    void takeLines(std::uint64_t id);
    void finishIfEnded(std::uint64_t id);
    void answer(std::uint64_t id, std::string line, bool bad);
    void refuse(std::uint64_t id, const Refusal& refusal);
    // Counts a line as good or bad; true when the connection has sent its last bad line.
    bool countLine(Connection& connection, bool bad) const;
    // Whether the connection is still open with nothing left to send.
    bool send(std::uint64_t id, std::string line);
    bool flush(std::uint64_t id);
    // After an answer went out: the lines that came meanwhile, then the socket again.
    void goOn(std::uint64_t id);
    void holdReading(Connection& connection, bool hold);
    void scheduleSilence(std::uint64_t id);
    void expire(std::uint64_t id, std::uint64_t generation);
    // Whatever now sits on the path: our socket, nothing, or something else.
    void checkPath();
    void closeConnection(std::uint64_t id);

    const Configuration m_configuration;
    const unsigned m_acceptedUid;
    const std::shared_ptr<DispatchQueue> m_queue;
    const std::shared_ptr<LogLimiter> m_notices;
    // The server's queue only, after start().
    Handlers m_handlers;
    int m_lockFd = -1;
    int m_listenFd = -1;
    std::shared_ptr<DispatchSource> m_listenSource;
    std::shared_ptr<detail::PathWatcher> m_pathWatcher;
    std::optional<localsocket::FileIdentity> m_socketIdentity;
    std::optional<std::string> m_blockedReason;
    bool m_replacedStale = false;
    bool m_started = false;
    bool m_closed = false;
    std::map<std::uint64_t, Connection> m_connections;
    bool m_acceptingHeld = false;
    // Since the backlog was last found empty: whether a connection had to wait, and whether that
    // was logged (once for the burst).
    struct Burst {
        bool held = false;
        bool logged = false;
    } m_burst;
    std::uint64_t m_lastId = 0;
};

} // namespace foundation
