/*
 * Receives messages from the watch session, validates them on the session's queue and forwards
 * known commands to the main queue. The controller is made by make, which sets it as its session's
 * delegate after construction; shared() does this once for the default session. Refusals and
 * unknown actions go through a LogLimiter bound to the session's queue, so every log call happens
 * on that queue. postRemoteCommand looks the command up again on the main thread before posting it
 * through DeeplinkManager.
 */
#include "Bivista_Pro/app/ConnectivityController.h"

#include "Bivista_Pro/app/DeeplinkManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/LogLimiter.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PrintableText.h"
#include "platform/watchconnectivity/WCError.h"
#include "platform/watchconnectivity/WCMessageLine.h"

namespace bivista {

namespace {

using watchconnectivity::WCErrorCode;

const foundation::OSLog& remoteLog()
{
    // Built once and never destroyed, so logging during process exit still finds it.
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Remote");
    return *log;
}

} // namespace

foundation::Dictionary ConnectivityController::refusal(const std::string& kind, std::string message) const
{
    m_notices->log(kind, remoteLog(), foundation::OSLogType::error, "Refused a remote message: " + message);
    // Every refusal carries the invalidParameter code, whatever its kind; only the message
    // differs.
    return watchconnectivity::refusalReply(watchconnectivity::makeWCError(WCErrorCode::invalidParameter, std::move(message)));
}

const std::shared_ptr<ConnectivityController>& ConnectivityController::shared()
{
    static foundation::NoDestructor<std::shared_ptr<ConnectivityController>> controller(
        make(watchconnectivity::WCSession::defaultSession()));
    return *controller;
}

std::shared_ptr<ConnectivityController> ConnectivityController::make(std::shared_ptr<watchconnectivity::WCSession> session)
{
    // The delegate is set after construction because it needs the shared_ptr, which does not exist
    // inside the constructor.
    auto made = std::make_shared<ConnectivityController>(Private{}, std::move(session));
    made->m_session->setDelegate(made);
    return made;
}

ConnectivityController::ConnectivityController(Private, std::shared_ptr<watchconnectivity::WCSession> session)
    : m_session(std::move(session))
    , m_notices(foundation::LogLimiter::make(m_session->queue()))
{
}

void ConnectivityController::endSession()
{
    m_session->deactivate();
}

void ConnectivityController::sessionActivationDidCompleteWith(watchconnectivity::WCSession&,
    watchconnectivity::WCSessionActivationState state, const std::optional<foundation::NSError>& error)
{
    if (state != watchconnectivity::WCSessionActivationState::activated)
        foundation::writeLog(remoteLog(), foundation::OSLogType::error,
            "The remote cannot reach the program: " + (error ? error->localizedDescription() : std::string("not activated")));
}

void ConnectivityController::sessionDidReceiveMessageReplyHandler(watchconnectivity::WCSession& session,
    const foundation::Dictionary& message, ReplyHandler replyHandler)
{
    session.queue()->assertCurrent();
    auto entry = message.find("action");
    // A missing key and a non-text value are told apart: {} is refused as "no action", and
    // {"action": 3} as "action not a text".
    const std::string* action = entry == message.end() ? nullptr : entry->second.text();
    if (entry == message.end()) {
        replyHandler(refusal("no action", "The message has no \"action\""));
        return;
    }
    if (!action) {
        replyHandler(refusal("action not a text", "The message's \"action\" is not a text"));
        return;
    }
    const std::string shown = shownAction(*action);
    // The command found is a view into DeeplinkManager's static array, so the closure below can
    // keep it after the message is gone.
    auto command = DeeplinkManager::command(*action);
    if (!command) {
        // One local client must not fill the console without end: the line passes the log's limit.
        m_notices->note("unknown action on the console", shown, [](const std::string& line) { foundation::printLine(line); });
        replyHandler(refusal("unknown action", "Unknown action \"" + shown + "\""));
        return;
    }
    foundation::printLine(shown);
    // async reports whether the main queue accepted the block. When it did not, the sender gets a
    // refusal instead of {"ok": true}.
    const bool handedOver = foundation::DispatchQueue::main()->async([command = *command] { postRemoteCommand(command); });
    replyHandler(handedOver ? watchconnectivity::acceptedReply() : refusal("no commands now", "The program takes no commands now"));
}

void ConnectivityController::postRemoteCommand(std::string_view action)
{
    foundation::DispatchQueue::main()->assertCurrent();
    // Looked up again because callers may pass any text; anything that is not one of the four
    // commands is dropped silently.
    auto command = DeeplinkManager::command(action);
    if (!command)
        return;
    // A remote is used from elsewhere: the window stays as it is, minimised or behind another,
    // and records there.
    DeeplinkManager::post(*command);
}

std::string ConnectivityController::shownAction(std::string_view action)
{
    return foundation::printableText(action, kShownActionLength);
}

} // namespace bivista
