/*
 * Keeps one sd-bus connection per bus, each confined to its bus's serial queue. The read, write
 * and timer sources made in open call process, which lets sd-bus dispatch all that is ready; watch
 * then rearms the writer and the timerfd from sd-bus's events and deadline. call, emitSignal and
 * matchSignal queue messages and then call watch so the writer wakes to send them. Each call takes
 * the next token, kept in ascending m_unanswered until onReply runs; answered then releases every
 * waiter whose token is older than the oldest call still open, which whenAnswered and flush build
 * on. The deleter made in open sends a connection to its queue to be freed.
 */
#include "platform/desktop/BusConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <poll.h>
#include <sys/timerfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace desktop {

namespace {

const foundation::OSLog& log()
{
    // Held in NoDestructor so it is never destroyed, like the queues below.
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Bus");
    return *log;
}

const char* nameOf(BusConnection::Kind kind)
{
    return kind == BusConnection::Kind::session ? "session" : "system";
}

// The connection held now; the bus's queue only.
std::weak_ptr<BusConnection>& held(BusConnection::Kind kind)
{
    // Weak, so the process keeps no connection of its own: a connection lives only while some user
    // holds it, and shared opens a fresh one after the last lets go.
    static foundation::NoDestructor<std::weak_ptr<BusConnection>> session, system;
    return kind == BusConnection::Kind::session ? *session : *system;
}

// A message of ours until it is sent (sd-bus keeps its own reference while it sends).
using OwnedMessage = std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)>;

// A match's handler, with what to say when the daemon refuses the match.
struct MatchState {
    BusConnection::MessageHandler handler;
    std::string what;
};

} // namespace

// The userdata of one call's slot: which connection to tell, and under which token, once the
// caller's handler has run; the slot's destroy callback deletes it.
struct BusConnection::PendingCall {
    BusConnection* connection;
    std::uint64_t token;
    MessageHandler reply;
};

const std::shared_ptr<foundation::DispatchQueue>& BusConnection::queue(Kind kind)
{
    // Never destroyed: connections are let go of on these queues while the process's statics go.
    if (kind == Kind::session) {
        static const foundation::NoDestructor<std::shared_ptr<foundation::DispatchQueue>> session(
            foundation::DispatchQueue::create("Session bus"));
        return *session;
    }
    static const foundation::NoDestructor<std::shared_ptr<foundation::DispatchQueue>> system(
        foundation::DispatchQueue::create("System bus"));
    return *system;
}

// Reuses the held connection unless it has closed; a failed open leaves the held pointer as it
// was, so the next call tries again.
std::expected<std::shared_ptr<BusConnection>, foundation::NSError> BusConnection::shared(Kind kind)
{
    queue(kind)->assertCurrent();
    if (auto connection = held(kind).lock(); connection && !connection->m_closed)
        return connection;
    auto connection = open(kind);
    if (connection)
        held(kind) = *connection;
    return connection;
}

std::expected<std::shared_ptr<BusConnection>, foundation::NSError> BusConnection::open(Kind kind)
{
    sd_bus* bus = nullptr;
    // rc is a negative errno, hence strerror(-rc).
    if (int rc = kind == Kind::session ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus); rc < 0)
        return std::unexpected(foundation::NSError::withDescription("Bus", rc,
            std::string("no ") + nameOf(kind) + " bus (" + std::strerror(-rc) + ")"));
    const int timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFd < 0) {
        // errno is saved before sd_bus_flush_close_unref, which may overwrite it.
        const int saved = errno;
        sd_bus_flush_close_unref(bus);
        return std::unexpected(foundation::NSError::withDescription("Bus", -saved,
            std::string("no timer for the ") + nameOf(kind) + " bus (" + std::strerror(saved) + ")"));
    }
    // Let go of on the bus's queue, wherever the last holder drops it.
    std::shared_ptr<BusConnection> connection(new BusConnection(Private{}, kind, bus, timerFd), [](BusConnection* connection) {
        // The destructor touches the bus, so deletion happens only on the bus's queue; a holder
        // letting go on another thread posts the delete there.
        const auto& home = queue(connection->m_kind);
        if (home->isCurrent())
            delete connection;
        else
            home->async([connection] { delete connection; });
    });
    // The sources hold the connection weakly, so they never keep it alive; a wake-up after the
    // last holder let go does nothing.
    std::weak_ptr<BusConnection> weak = connection;
    auto onReady = [weak] {
        if (auto self = weak.lock())
            self->process();
    };
    const int fd = sd_bus_get_fd(bus);
    connection->m_reader = foundation::DispatchSource::makeReadSource(fd, queue(kind), onReady);
    connection->m_writer = foundation::DispatchSource::makeWriteSource(fd, queue(kind), onReady);
    connection->m_timer = foundation::DispatchSource::makeReadSource(timerFd, queue(kind), [weak] {
        if (auto self = weak.lock()) {
            std::uint64_t expirations = 0;
            // Reading the expiration count clears the timerfd's readiness, else its source would
            // fire again at once; process then lets sd-bus handle whatever timed out.
            [[maybe_unused]] auto read = ::read(self->m_timerFd, &expirations, sizeof expirations);
            self->process();
        }
    });
    // If any source could not be made, the open fails; the partly built connection is released
    // through the deleter, and its destructor cancels the sources that were made.
    if (!connection->m_reader || !connection->m_writer || !connection->m_timer)
        return std::unexpected(connection->failure("Cannot watch the bus", -errno));
    // The writer starts suspended to agree with m_writing being false; watch resumes it only while
    // sd-bus has something to send.
    connection->m_writer->suspend();
    // A first turn lets sd-bus begin its handshake and arms the writer and timer from what it then
    // waits on.
    connection->process();
    return connection;
}

BusConnection::BusConnection(Private, Kind kind, sd_bus* bus, int timerFd) : m_kind(kind), m_bus(bus), m_timerFd(timerFd)
{
}

BusConnection::~BusConnection()
{
    // Every block that touches the bus holds the connection, so none runs now; what was sent
    // still goes out (an UnInhibit, the last count) before the socket closes.
    for (auto* source : {&m_reader, &m_writer, &m_timer})
        if (*source)
            (*source)->cancel();
    sd_bus_flush_close_unref(m_bus);
    ::close(m_timerFd);
}

const char* BusConnection::name() const
{
    return nameOf(m_kind);
}

foundation::NSError BusConnection::failure(const std::string& what, int rc) const
{
    return foundation::NSError::withDescription("Bus", rc, what + " on the " + name() + " bus (" + std::strerror(-rc) + ")");
}

bool BusConnection::isOpen() const
{
    queue(m_kind)->assertCurrent();
    return !m_closed;
}

void BusConnection::process()
{
    queue(m_kind)->assertCurrent();
    if (m_closed)
        return;
    // A lost connection makes sd-bus answer every pending call with an error, one a turn, before
    // it reports the connection closed.
    while (sd_bus_process(m_bus, nullptr) > 0) {
    }
    // The loop above stops when sd_bus_process returns zero (nothing more for now) or an error;
    // whether the bus is still open then decides between giving up and watching again.
    if (sd_bus_is_open(m_bus) <= 0)
        closed();
    else
        watch();
}

void BusConnection::watch()
{
    if (m_closed)
        return;
    // A negative events value is an error and counts as nothing to send. The writer changes only
    // when the wish changes, so it is never resumed or suspended twice in a row.
    const int events = sd_bus_get_events(m_bus);
    const bool writing = events > 0 && (events & POLLOUT);
    if (writing != m_writing) {
        m_writing = writing;
        writing ? m_writer->resume() : m_writer->suspend();
    }
    std::uint64_t deadline = UINT64_MAX;
    itimerspec spec{};
    // sd-bus gives an absolute CLOCK_MONOTONIC deadline in microseconds, matching the timer's
    // clock under TFD_TIMER_ABSTIME: 2'500'000 becomes 2 s and 500'000'000 ns. UINT64_MAX means no
    // deadline, and the zeroed spec then disarms the timer.
    if (sd_bus_get_timeout(m_bus, &deadline) >= 0 && deadline != UINT64_MAX) {
        // Zero would disarm the timer; "now" is its first nanosecond.
        spec.it_value.tv_sec = static_cast<time_t>(deadline / 1'000'000);
        spec.it_value.tv_nsec = static_cast<long>(deadline % 1'000'000) * 1000 + (deadline == 0 ? 1 : 0);
    }
    timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void BusConnection::closed()
{
    // Set first so process and watch, if any later block reaches them, return at once.
    m_closed = true;
    // A closed socket stays readable: watching it any longer would only spin.
    for (auto* source : {&m_reader, &m_writer, &m_timer})
        (*source)->cancel();
    foundation::writeLog(log(), foundation::OSLogType::default_, std::string("The ") + name() + " bus closed the connection");
    // No answer comes on a closed connection, so every waiter is released here; the list is taken
    // out first, so a waiter that calls back in finds it empty.
    for (auto& waiter : std::exchange(m_waiters, {}))
        waiter.done();
}

std::expected<void, foundation::NSError> BusConnection::call(const Method& method, const Arguments& arguments, MessageHandler reply,
    std::uint64_t timeoutMicroseconds)
{
    queue(m_kind)->assertCurrent();
    sd_bus_message* message = nullptr;
    if (int rc = sd_bus_message_new_method_call(m_bus, &message, method.destination, method.path, method.interface, method.member); rc < 0)
        return std::unexpected(failure(std::string("Could not make a call of ") + method.member, rc));
    OwnedMessage owned(message, &sd_bus_message_unref);
    if (arguments)
        arguments(*message);
    // The call takes the next token, but m_lastToken moves only once the send succeeded, so a
    // failed send uses none; on failure the unique_ptr frees the PendingCall.
    auto pending = std::make_unique<PendingCall>(PendingCall{this, m_lastToken + 1, std::move(reply)});
    sd_bus_slot* slot = nullptr;
    if (int rc = sd_bus_call_async(m_bus, &slot, message, reinterpret_cast<sd_bus_message_handler_t>(&onReply), pending.get(),
            timeoutMicroseconds);
        rc < 0)
        return std::unexpected(failure(std::string("Could not send a call of ") + method.member, rc));
    // The bus keeps the call until it is answered (or the bus goes), and frees it with its handler.
    sd_bus_slot_set_destroy_callback(slot, [](void* userdata) { delete static_cast<PendingCall*>(userdata); });
    // Floating hands the slot to the bus, so dropping our only reference at once does not cancel
    // the call.
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    m_lastToken = pending.release()->token;
    // Tokens only grow, so push_back keeps m_unanswered ascending, which answered relies on to
    // find the oldest at the front.
    m_unanswered.push_back(m_lastToken);
    // Arms the writer to send the call and the timer for its time-out.
    watch();
    return {};
}

std::expected<void, foundation::NSError> BusConnection::emitSignal(const char* path, const char* interface, const char* member,
    const Arguments& arguments)
{
    queue(m_kind)->assertCurrent();
    sd_bus_message* message = nullptr;
    if (int rc = sd_bus_message_new_signal(m_bus, &message, path, interface, member); rc < 0)
        return std::unexpected(failure(std::string("Could not make the signal ") + member, rc));
    OwnedMessage owned(message, &sd_bus_message_unref);
    if (arguments)
        arguments(*message);
    if (int rc = sd_bus_send(m_bus, message, nullptr); rc < 0)
        return std::unexpected(failure(std::string("Could not send the signal ") + member, rc));
    // Nothing answers a signal, so it takes no token; watch only gets it sent.
    watch();
    return {};
}

std::expected<BusConnection::Match, foundation::NSError> BusConnection::matchSignal(const char* sender, const char* path,
    const char* interface, const char* member, MessageHandler handler)
{
    queue(m_kind)->assertCurrent();
    // The refusal text is built now, while name, member and sender are at hand, since
    // onMatchInstalled gets only the state.
    auto state = std::make_unique<MatchState>(MatchState{std::move(handler),
        std::string("The ") + name() + " bus refused to deliver " + member + " of " + (sender ? sender : "any sender")});
    sd_bus_slot* slot = nullptr;
    // Asynchronous: the daemon's answer is no business of the queue's, which goes on at once.
    if (int rc = sd_bus_match_signal_async(m_bus, &slot, sender, path, interface, member,
            reinterpret_cast<sd_bus_message_handler_t>(&onSignal), reinterpret_cast<sd_bus_message_handler_t>(&onMatchInstalled),
            state.get());
        rc < 0)
        return std::unexpected(failure(std::string("Could not listen for ") + member, rc));
    // From here the slot owns the state; a failure before this point frees it through the
    // unique_ptr.
    sd_bus_slot_set_destroy_callback(slot, [](void* userdata) { delete static_cast<MatchState*>(userdata); });
    state.release();
    watch();
    // The Match holds the connection, so a bus stays open while any of its matches lives.
    return Match(shared_from_this(), slot);
}

BusConnection::Match& BusConnection::Match::operator=(Match&& other) noexcept
{
    if (this != &other) {
        // The old match is moved into dropped and removed when the block ends, after this one has
        // taken the other's; the self check keeps a match from removing itself.
        Match dropped(std::move(*this));
        m_connection = std::move(other.m_connection);
        m_slot = std::exchange(other.m_slot, nullptr);
    }
    return *this;
}

BusConnection::Match::~Match()
{
    if (!m_slot)
        return;
    // Unreffing the slot removes the match. Off the queue, both steps go to the queue in a block
    // that keeps the connection alive until they have run.
    const auto& home = queue(m_connection->m_kind);
    if (home->isCurrent()) {
        sd_bus_slot_unref(m_slot);
        m_connection->watch(); // the RemoveMatch to send
    } else {
        home->async([connection = std::move(m_connection), slot = m_slot] {
            sd_bus_slot_unref(slot);
            connection->watch();
        });
    }
}

int BusConnection::onReply(sd_bus_message* message, void* userdata, void*)
{
    auto* pending = static_cast<PendingCall*>(userdata);
    // The handler may be empty, as for whenAnswered's GetId; answered runs after it, so waiters
    // see the handler's effects.
    if (pending->reply)
        pending->reply(*message);
    pending->connection->answered(pending->token);
    return 0;
}

int BusConnection::onSignal(sd_bus_message* message, void* userdata, void*)
{
    static_cast<MatchState*>(userdata)->handler(*message);
    return 0;
}

int BusConnection::onMatchInstalled(sd_bus_message* message, void* userdata, void*)
{
    // This is the daemon's answer to the AddMatch; a plain reply means the match is in place and
    // is not logged.
    if (auto reason = failureOf(*message))
        foundation::writeLog(log(), foundation::OSLogType::error, static_cast<MatchState*>(userdata)->what + " (" + *reason + ")");
    return 0;
}

std::optional<std::string> BusConnection::failureOf(sd_bus_message& message)
{
    const sd_bus_error* error = sd_bus_message_get_error(&message);
    if (!error)
        return std::nullopt;
    // Prefers the readable message, then the error name, then a fixed text.
    return error->message ? error->message : error->name ? error->name : "an unnamed error";
}

void BusConnection::answered(std::uint64_t token)
{
    std::erase(m_unanswered, token);
    // A waiter runs once its last call is older than the oldest still unanswered: with {3, 5} open
    // and a waiter up to 4, answering 3 leaves 5 as oldest and the waiter runs; with none left,
    // UINT64_MAX releases all.
    const std::uint64_t oldest = m_unanswered.empty() ? UINT64_MAX : m_unanswered.front();
    // The ready callbacks run only after erase_if, so one that adds a waiter does not change
    // m_waiters while it is being filtered.
    std::vector<std::function<void()>> ready;
    std::erase_if(m_waiters, [&](Waiter& waiter) {
        if (waiter.upTo >= oldest)
            return false;
        ready.push_back(std::move(waiter.done));
        return true;
    });
    for (auto& done : ready)
        done();
}

void BusConnection::whenAnswered(std::function<void()> done)
{
    // The daemon answers a call of ours only after it has taken everything we sent before.
    const bool sent = !m_closed && call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"}, nullptr, nullptr);
    // When GetId could not be sent, the waiter still waits for the calls already open; only with
    // none open, or on a closed bus, does done run at once.
    if (!sent && (m_closed || m_unanswered.empty()))
        return done();
    m_waiters.push_back({m_lastToken, std::move(done)});
}

void BusConnection::flush(Kind kind)
{
    if (queue(kind)->isCurrent())
        foundation::fatalError("BusConnection::flush on the bus's own queue would wait for itself");
    // Answers the flush when its last copy goes: once the calls are answered, or with the
    // connection, or at once when there is none.
    struct Answer {
        std::shared_ptr<std::promise<void>> promise = std::make_shared<std::promise<void>>();
        ~Answer() { promise->set_value(); }
    };
    auto answer = std::make_shared<Answer>();
    auto answered = answer->promise->get_future();
    // On the bus's queue, a held open connection takes a copy of answer into a waiter, so the wait
    // lasts until its calls are answered; otherwise the block's copy goes when the block ends.
    queue(kind)->async([kind, answer]() mutable {
        if (auto connection = held(kind).lock(); connection && !connection->m_closed)
            connection->whenAnswered([answer] {});
    });
    // The local copy goes before waiting, else this thread's own copy would keep the promise from
    // ever being set.
    answer.reset();
    answered.wait();
}

} // namespace desktop
