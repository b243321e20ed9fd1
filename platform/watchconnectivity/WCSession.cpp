#include "platform/watchconnectivity/WCSession.h"

#include <cstdio>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/desktop/InstanceChannel.h"
#include "platform/watchconnectivity/WCError.h"
#include "platform/watchconnectivity/WCMessageLine.h"

namespace watchconnectivity {

namespace {

using foundation::Dictionary;
using foundation::LocalLineServer;
using foundation::NSError;

constexpr const char* kLogCategory = "WatchConnectivity";

void log(foundation::OSLogType type, const std::string& message)
{
    foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, kLogCategory), type, message);
}

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The answer line without its newline (the server ends each line itself).
std::string answerLine(const Dictionary& reply)
{
    auto line = messageLine(reply);
    line.pop_back();
    return line;
}

std::string refusedLine(const NSError& error)
{
    log(foundation::OSLogType::error, "Refused a message: " + error.localizedDescription());
    return answerLine(refusalReply(error));
}

} // namespace

const std::shared_ptr<WCSession>& WCSession::defaultSession()
{
    // Never destroyed: its queue and thread may still be busy while the process's statics go.
    static foundation::NoDestructor<std::shared_ptr<WCSession>> session(make({defaultFolder()}));
    return *session;
}

std::shared_ptr<WCSession> WCSession::make(Configuration configuration)
{
    return std::make_shared<WCSession>(Private{}, std::move(configuration));
}

std::filesystem::path WCSession::defaultFolder()
{
    return desktop::InstanceChannel::defaultFolder();
}

WCSession::WCSession(Private, Configuration configuration)
    : m_configuration(std::move(configuration)), m_queue(foundation::DispatchQueue::create("WCSession"))
{
}

WCSession::~WCSession()
{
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
        if (m_server)
            return;
        LocalLineServer::Configuration configuration;
        configuration.folder = m_configuration.folder;
        configuration.name = "remote";
        configuration.lineBytes = m_configuration.lineBytes;
        configuration.silenceSeconds = m_configuration.silenceSeconds;
        configuration.connections = m_configuration.connections;
        configuration.acceptedUid = m_configuration.acceptedUid;
        configuration.logCategory = kLogCategory;
        auto server = LocalLineServer::claim(configuration, m_queue);
        if (!server) {
            failure = makeWCError(WCErrorCode::genericError, server.error());
        } else if (!*server) {
            failure = makeWCError(WCErrorCode::genericError, "Another running program already listens on " + socketPath().string());
        } else {
            m_server = std::move(*server);
            m_state = WCSessionActivationState::activated;
            if (m_server->replacedStale())
                log(foundation::OSLogType::info, "Replaced the remote socket of a program that is gone");
            // The session outlives its server's work: deactivate() closes the server first.
            m_server->start({
                .line = [this](std::string line, LocalLineServer::Answer answer) { handleLine(std::move(line), std::move(answer)); },
                .refusal = [this](const LocalLineServer::Refusal& refused) { return refusal(refused); },
            });
        }
    }
    if (failure)
        log(foundation::OSLogType::error, "The remote session is not active: " + failure->localizedDescription());
    tellDelegateActivation(failure ? WCSessionActivationState::notActivated : WCSessionActivationState::activated, failure);
}

void WCSession::deactivate()
{
    std::shared_ptr<LocalLineServer> server;
    {
        std::lock_guard lock(m_mutex);
        server = std::move(m_server);
        m_state = WCSessionActivationState::notActivated;
    }
    if (!server)
        return;
    server->close();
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
    m_queue->assertCurrent();
    auto message = parseMessageLine(line);
    if (!message) {
        answer(refusedLine(message.error()));
        return;
    }
    auto receiver = delegate();
    if (!receiver) {
        answer(refusedLine(makeWCError(WCErrorCode::sessionMissingDelegate, "The program takes no messages now")));
        return;
    }
    receiver->sessionDidReceiveMessageReplyHandler(*this, *message,
        [answer = std::move(answer)](Dictionary reply) { answer(answerLine(reply)); });
}

std::string WCSession::refusal(const LocalLineServer::Refusal& refused) const
{
    m_queue->assertCurrent();
    using Fault = LocalLineServer::Fault;
    switch (refused.fault) {
    case Fault::otherUser:
        log(foundation::OSLogType::error, "Refused a connection from user id "
            + (refused.peerUid ? std::to_string(*refused.peerUid) : std::string("unknown"))
            + ": only the user who runs the program may send it messages");
        return answerLine(refusalReply(
            makeWCError(WCErrorCode::invalidParameter, "Refused: only the user who runs the program may send it messages")));
    case Fault::nulByte:
        return refusedLine(makeWCError(WCErrorCode::invalidParameter, "The message holds a NUL byte"));
    case Fault::tooLong:
        return refusedLine(makeWCError(WCErrorCode::payloadTooLarge,
            "The message is longer than " + std::to_string(m_configuration.lineBytes) + " bytes"));
    case Fault::unterminated:
        return refusedLine(makeWCError(WCErrorCode::invalidParameter, "The message ended without a newline"));
    case Fault::silent:
        return refusedLine(makeWCError(WCErrorCode::messageReplyTimedOut,
            "No whole message came within " + seconds(m_configuration.silenceSeconds) + " s"));
    case Fault::unanswered:
        break;
    }
    return refusedLine(makeWCError(WCErrorCode::messageReplyFailed, "The message was not answered"));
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
