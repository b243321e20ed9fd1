#include "Bivista_Pro/app/ConnectivityController.h"

#include "Bivista_Pro/app/DeeplinkManager.h"
#include "platform/foundation/DispatchQueue.h"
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
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Remote");
    return *log;
}

foundation::Dictionary refusal(std::string message)
{
    foundation::writeLog(remoteLog(), foundation::OSLogType::error, "Refused a remote message: " + message);
    return watchconnectivity::refusalReply(watchconnectivity::makeWCError(WCErrorCode::invalidParameter, std::move(message)));
}

} // namespace

const std::shared_ptr<ConnectivityController>& ConnectivityController::shared()
{
    static foundation::NoDestructor<std::shared_ptr<ConnectivityController>> controller(
        make(watchconnectivity::WCSession::defaultSession()));
    return *controller;
}

std::shared_ptr<ConnectivityController> ConnectivityController::make(std::shared_ptr<watchconnectivity::WCSession> session)
{
    auto made = std::make_shared<ConnectivityController>(Private{}, std::move(session));
    made->m_session->setDelegate(made);
    return made;
}

ConnectivityController::ConnectivityController(Private, std::shared_ptr<watchconnectivity::WCSession> session)
    : m_session(std::move(session))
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
    const std::string* action = entry == message.end() ? nullptr : entry->second.text();
    if (!action) {
        replyHandler(refusal(entry == message.end() ? "The message has no \"action\"" : "The message's \"action\" is not a text"));
        return;
    }
    const std::string shown = shownAction(*action);
    foundation::printLine(shown);
    auto command = DeeplinkManager::command(*action);
    if (!command) {
        replyHandler(refusal("Unknown action \"" + shown + "\""));
        return;
    }
    const bool handedOver = foundation::DispatchQueue::main()->async([command = *command] { postRemoteCommand(command); });
    replyHandler(handedOver ? watchconnectivity::acceptedReply() : refusal("The program takes no commands now"));
}

void ConnectivityController::postRemoteCommand(std::string_view action)
{
    foundation::DispatchQueue::main()->assertCurrent();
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
