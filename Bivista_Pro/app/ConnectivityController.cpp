#include "Bivista_Pro/app/ConnectivityController.h"

#include <cstdio>

#include "Bivista_Pro/app/DeeplinkManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/detail/NoDestructor.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/watchconnectivity/WCError.h"
#include "platform/watchconnectivity/WCMessageLine.h"

namespace bivista {

namespace {

using watchconnectivity::WCErrorCode;

const foundation::OSLog& remoteLog()
{
    static const foundation::detail::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Remote");
    return *log;
}

foundation::Dictionary refusal(std::string message)
{
    foundation::writeLog(remoteLog(), foundation::OSLogType::error, "Refused a remote message: " + message);
    return watchconnectivity::refusalReply(watchconnectivity::makeWCError(WCErrorCode::invalidParameter, std::move(message)));
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

char32_t codePoint(std::string_view sequence)
{
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
    switch (sequence.size()) {
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    default: return byte(0);
    }
}

// Characters that move the cursor, change the terminal or reorder text when printed.
bool isInvisibleFormatting(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

} // namespace

const std::shared_ptr<ConnectivityController>& ConnectivityController::shared()
{
    static foundation::detail::NoDestructor<std::shared_ptr<ConnectivityController>> controller(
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
    m_ended = true;
    m_session->deactivate();
}

void ConnectivityController::sessionActivationDidCompleteWith(watchconnectivity::WCSession&,
    watchconnectivity::WCSessionActivationState state, const std::optional<foundation::NSError>& error)
{
    if (state != watchconnectivity::WCSessionActivationState::activated)
        foundation::writeLog(remoteLog(), foundation::OSLogType::error,
            "The remote cannot reach the program: " + (error ? error->localizedDescription() : std::string("not activated")));
}

void ConnectivityController::sessionDidDeactivate(watchconnectivity::WCSession& session)
{
    if (m_ended.load())
        return;
    foundation::writeLog(remoteLog(), foundation::OSLogType::default_, "Listening for the remote again");
    session.activate();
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
    if (auto window = uikit::UIWindow::keyWindow())
        window->bringToFront();
    DeeplinkManager::post(*command);
}

std::string ConnectivityController::shownAction(std::string_view action)
{
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < action.size();) {
        if (characters == kShownActionLength)
            return shown + "…";
        const auto lead = static_cast<unsigned char>(action[i]);
        std::size_t length = sequenceLength(lead);
        if (length > action.size() - i)
            length = 1;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(action[i + k]) & 0xC0) != 0x80)
                length = 1;
        const std::string_view sequence = action.substr(i, length);
        const char32_t c = codePoint(sequence);
        char escaped[16];
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\\') {
            shown += "\\\\";
        } else if (length == 1 && (c < 0x20 || c >= 0x7F)) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            shown += escaped;
        } else if (isInvisibleFormatting(c)) {
            std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(c));
            shown += escaped;
        } else {
            shown += sequence;
        }
        i += length;
        ++characters;
    }
    return shown;
}

} // namespace bivista
