#pragma once
// The process's connections to the message buses over sd-bus: the user's session bus and the
// machine's system bus. Everything in the program that talks on a bus shares its one connection
// (the screen saver, the launcher's badge and the notifications on the session bus; logind and the
// sensor proxy on the system bus), so a bus costs one socket and one queue however many talk on it.
//
// Each bus has one serial queue for the life of the process ("Session bus", "System bus"), made on
// first use. A connection belongs to its bus's queue: it is opened there, every call on it is made
// there (checked in every build), its signals and answers are handled there, and it is closed
// there when its last holder lets go, whatever thread that holder lets go on. Nothing on the queue
// waits for the bus: the readiness source (DispatchSource) watches the bus's descriptor, readable
// always and writable while sd-bus has something to send (sd_bus_get_events), and sd-bus's own
// deadline (sd_bus_get_timeout: a call's time-out, the authentication's) is a timerfd on the
// monotonic clock that sd-bus reads, watched as a descriptor. A call's answer, the peer's or the
// error sd-bus makes when the call times out or the connection closes, comes exactly once.
//
// `shared` gives the connection that is held now, or opens one when nobody holds one or the one
// held has closed (the bus daemon went away): a user keeps its connection as long as it needs the
// bus and asks again after a failure. Without the bus `shared` fails with the reason.
//
// Matches and calls own their handlers: a handler lives until its match is dropped or its call is
// answered (or the connection is closed), and should hold its owner weakly.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchSource.h"
#include "platform/foundation/NSError.h"

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace desktop {

class BusConnection : public std::enable_shared_from_this<BusConnection> {
public:
    enum class Kind { session, system };
    // A signal, or the answer to a call: a reply or an error (sd_bus_message_get_error).
    using MessageHandler = std::function<void(sd_bus_message& message)>;

    // The bus's queue, for the life of the process.
    static const std::shared_ptr<foundation::DispatchQueue>& queue(Kind kind);
    // The bus's queue only.
    static std::expected<std::shared_ptr<BusConnection>, foundation::NSError> shared(Kind kind);
    // Any thread but the bus's queue: waits until every call made so far on the connection held
    // now has its answer, and the bus daemon has taken everything sent before (matches are in
    // place, signals are out). Returns at once when no connection is held.
    static void flush(Kind kind);

    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // A signal match; dropping it (on any thread) removes the match.
    class Match {
    public:
        Match() = default;
        Match(Match&& other) noexcept : m_connection(std::move(other.m_connection)), m_slot(std::exchange(other.m_slot, nullptr)) {}
        Match& operator=(Match&& other) noexcept;
        ~Match();

    private:
        friend class BusConnection;
        Match(std::shared_ptr<BusConnection> connection, sd_bus_slot* slot) : m_connection(std::move(connection)), m_slot(slot) {}
        std::shared_ptr<BusConnection> m_connection;
        sd_bus_slot* m_slot = nullptr;
    };

    // Where a call goes.
    struct Method {
        const char* destination;
        const char* path;
        const char* interface;
        const char* member;
    };
    // Appends a message's arguments (null: none). sd-bus marks a message whose append failed, and
    // sending it then fails with the reason.
    using Arguments = std::function<void(sd_bus_message& message)>;

    // The rest: the connection's queue only.
    bool isOpen() const;
    // Sends a call; `reply` runs once with its answer. A time-out of 0 is the bus's (25 s).
    std::expected<void, foundation::NSError> call(const Method& method, const Arguments& arguments, MessageHandler reply,
        std::uint64_t timeoutMicroseconds = 0);
    std::expected<void, foundation::NSError> emitSignal(const char* path, const char* interface, const char* member,
        const Arguments& arguments);
    // Signals of `sender` (a well-known name: the daemon delivers only what its owner sends), any
    // path when `path` is null. The daemon's refusal, which comes later, is logged.
    std::expected<Match, foundation::NSError> matchSignal(const char* sender, const char* path, const char* interface,
        const char* member, MessageHandler handler);

    // The text of an error answer (its message, else its name); none for a reply.
    static std::optional<std::string> failureOf(sd_bus_message& message);

private:
    struct Private {};
    struct PendingCall;
    struct Waiter {
        std::uint64_t upTo;
        std::function<void()> done;
    };

public:
    BusConnection(Private, Kind kind, sd_bus* bus, int timerFd);

private:
    static std::expected<std::shared_ptr<BusConnection>, foundation::NSError> open(Kind kind);
    const char* name() const;
    foundation::NSError failure(const std::string& what, int rc) const;
    // Lets sd-bus read, write and dispatch all it can, then watches for what it waits on.
    void process();
    void watch();
    void closed();
    void answered(std::uint64_t token);
    // Runs `done` once every call made before it has its answer.
    void whenAnswered(std::function<void()> done);
    static int onReply(sd_bus_message* message, void* userdata, void* error);
    static int onSignal(sd_bus_message* message, void* userdata, void* error);
    static int onMatchInstalled(sd_bus_message* message, void* userdata, void* error);

    const Kind m_kind;
    sd_bus* m_bus;
    const int m_timerFd;
    // The queue only.
    std::shared_ptr<foundation::DispatchSource> m_reader, m_writer, m_timer;
    bool m_writing = false;
    bool m_closed = false;
    std::uint64_t m_lastToken = 0;
    std::vector<std::uint64_t> m_unanswered; // ascending
    std::vector<Waiter> m_waiters;
};

} // namespace desktop
