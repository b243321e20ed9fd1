/*
 * Runs the watch session on a LocalLineServer. Activation claims the "remote" socket in the
 * configured folder and serves it on the session's serial queue; each line is parsed and handed to
 * the delegate, whose reply becomes the answer line. A mutex guards the delegate, the server and
 * the state, so activate() and deactivate() may come from any thread. Activation and deactivation
 * news is posted to the queue through a weak pointer and is dropped once the session is gone.
 */
#include "platform/watchconnectivity/WCSession.h"

#include "platform/foundation/NoDestructor.h"
#include "platform/desktop/InstanceChannel.h"
#include "platform/watchconnectivity/WCError.h"
#include "platform/watchconnectivity/WCMessageLine.h"

namespace watchconnectivity {

namespace {

using foundation::Dictionary;
using foundation::LineServiceVoice;
using foundation::LocalLineServer;
using foundation::NSError;

LocalLineServer::Configuration serverConfiguration(const WCSession::Configuration& session)
{
    return {
        .folder = session.folder,
        .name = "remote",
        .lineBytes = session.lineBytes,
        .silenceSeconds = session.silenceSeconds,
        .connections = session.connections,
        .acceptedUid = session.acceptedUid,
        .logCategory = "WatchConnectivity",
    };
}

constexpr long code(WCErrorCode error)
{
    return static_cast<long>(error);
}

// Tells the shared line-service code how to word this service's refusals. A NUL byte or an
// unterminated line counts as invalidParameter, an overlong line as payloadTooLarge, and silence
// as messageReplyTimedOut. An error becomes a refusal reply serialized as one line.
LineServiceVoice::Wording wording()
{
    return {
        .word = "message",
        .errorDomain = std::string(WCErrorDomain),
        .codes = {
            .otherUser = code(WCErrorCode::invalidParameter),
            .nulByte = code(WCErrorCode::invalidParameter),
            .tooLong = code(WCErrorCode::payloadTooLarge),
            .unterminated = code(WCErrorCode::invalidParameter),
            .silent = code(WCErrorCode::messageReplyTimedOut),
            .unanswered = code(WCErrorCode::messageReplyFailed),
        },
        .otherUserNotice = "only the user who runs the program may send it messages",
        .otherUserAnswer = "Refused: only the user who runs the program may send it messages",
        .answerLine = [](const NSError& error) { return messageLine(refusalReply(error)); },
    };
}

} // namespace

// Built on the first call, on the default folder; C++ makes that first construction safe across
// threads.
const std::shared_ptr<WCSession>& WCSession::defaultSession()
{
    // Never destroyed: its queue and thread may still be busy while the process's statics go.
    static foundation::NoDestructor<std::shared_ptr<WCSession>> session(make({defaultFolder()}));
    return *session;
}

// make_shared needs a public constructor, and the Private tag keeps it callable only from inside
// the class. Every session therefore lives in a shared_ptr, and weak_from_this works.
std::shared_ptr<WCSession> WCSession::make(Configuration configuration)
{
    return std::make_shared<WCSession>(Private{}, std::move(configuration));
}

std::filesystem::path WCSession::defaultFolder()
{
    return desktop::InstanceChannel::defaultFolder();
}

// The members depend on each other in declaration order: the server configuration is derived from
// m_configuration, and the voice needs that configuration and the queue.
WCSession::WCSession(Private, Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_serverConfiguration(serverConfiguration(m_configuration))
    , m_queue(foundation::DispatchQueue::create("WCSession"))
    , m_voice(wording(), m_serverConfiguration, m_queue)
{
}

WCSession::~WCSession()
{
    // The posted delegate news finds the session already expired here, so the delegate is not told
    // of this deactivation.
    deactivate();
}

std::shared_ptr<WCSessionDelegate> WCSession::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void WCSession::setDelegate(std::weak_ptr<WCSessionDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

WCSessionActivationState WCSession::activationState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void WCSession::activate()
{
    std::optional<NSError> failure;
    {
        std::lock_guard lock(m_mutex);
        // Already listening: a second activate() returns without telling the delegate again.
        if (m_server)
            return;
        auto server = LocalLineServer::claim(m_serverConfiguration, m_queue);
        // claim gives an error when the socket cannot be set up, and an empty server when a live
        // program still answers on the path. Either way the session stays notActivated.
        if (!server) {
            failure = makeWCError(WCErrorCode::genericError, server.error());
        } else if (!*server) {
            failure = makeWCError(WCErrorCode::genericError, "Another running program already listens on " + socketPath().string());
        } else {
            m_server = std::move(*server);
            m_state = WCSessionActivationState::activated;
            if (m_server->replacedStale())
                m_voice.log(foundation::OSLogType::info, "Replaced the remote socket of a program that is gone");
            // The session outlives its server's work: deactivate() closes the server first.
            m_server->start({
                .line = [this](std::string line, LocalLineServer::Answer answer) { handleLine(std::move(line), std::move(answer)); },
                .refusal = [voice = m_voice](const LocalLineServer::Refusal& refused) { return voice.answer(refused); },
            });
        }
    }
    // Logging and the delegate call come after the lock is released.
    if (failure)
        m_voice.log(foundation::OSLogType::error, "The remote session is not active: " + failure->localizedDescription());
    tellDelegateActivation(failure ? WCSessionActivationState::notActivated : WCSessionActivationState::activated, failure);
}

void WCSession::deactivate()
{
    std::shared_ptr<LocalLineServer> server;
    {
        std::lock_guard lock(m_mutex);
        // The server is moved out under the lock, and close() runs without it. A second
        // deactivate() finds no server and returns without telling the delegate twice.
        server = std::move(m_server);
        m_state = WCSessionActivationState::notActivated;
    }
    if (!server)
        return;
    server->close();
    // The delegate hears "inactive" and then "deactivated", in that order, on the queue.
    m_queue->async([weak = weak_from_this()] {
        auto self = weak.lock();
        auto delegate = self ? self->delegate() : nullptr;
        if (!delegate)
            return;
        delegate->sessionDidBecomeInactive(*self);
        delegate->sessionDidDeactivate(*self);
    });
}

void WCSession::handleLine(std::string line, LocalLineServer::Answer answer)
{
    // Called on the queue for each whole line. A line that is not an object is refused through
    // answer.refuse, and a missing delegate is answered with sessionMissingDelegate. Otherwise the
    // reply handler takes the Answer, so what the delegate passes becomes the answer line.
    m_queue->assertCurrent();
    auto message = parseMessageLine(line);
    if (!message) {
        answer.refuse(m_voice.refuse(message.error()));
        return;
    }
    auto receiver = delegate();
    if (!receiver) {
        answer(m_voice.refuse(makeWCError(WCErrorCode::sessionMissingDelegate, "The program takes no messages now")));
        return;
    }
    receiver->sessionDidReceiveMessageReplyHandler(*this, *message,
        [answer = std::move(answer)](Dictionary reply) { answer(messageLine(reply)); });
}

void WCSession::tellDelegateActivation(WCSessionActivationState state, std::optional<NSError> error)
{
    m_queue->async([weak = weak_from_this(), state, error = std::move(error)] {
        auto self = weak.lock();
        if (auto delegate = self ? self->delegate() : nullptr)
            delegate->sessionActivationDidCompleteWith(*self, state, error);
    });
}

} // namespace watchconnectivity
