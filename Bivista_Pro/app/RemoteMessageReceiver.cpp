/*
 * Carries watch messages into notifications in two hops. The callback, on the session's queue,
 * only extracts and logs the action, then hands a copy to the main queue. There the action is
 * checked against kCommands before anything is posted.
 */
#include "Bivista_Pro/app/RemoteMessageReceiver.h"

#include <algorithm>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/detail/NoDestructor.h"

namespace bivista {

const std::shared_ptr<RemoteMessageReceiver>& RemoteMessageReceiver::shared()
{
    // NoDestructor keeps the receiver alive to process exit. The delegate is set in the
    // initializer, so it is set once, on the first call.
    static foundation::detail::NoDestructor<std::shared_ptr<RemoteMessageReceiver>> receiver([] {
        auto made = std::make_shared<RemoteMessageReceiver>(Private{}, watchconnectivity::WCSession::defaultSession());
        made->m_session->setDelegate(made);
        return made;
    }());
    return *receiver;
}

RemoteMessageReceiver::RemoteMessageReceiver(Private, std::shared_ptr<watchconnectivity::WCSession> session)
    : m_session(std::move(session))
{
}

void RemoteMessageReceiver::sessionDidReceiveMessage(watchconnectivity::WCSession&, const foundation::Dictionary& message)
{
    auto entry = message.find("action");
    // A missing key and a non-text value both give null.
    const std::string* action = entry == message.end() ? nullptr : entry->second.text();
    if (!action)
        return;
    foundation::printLine(*action);
    // The action is copied into the block, so it outlives the message it came from.
    foundation::DispatchQueue::main()->async([action = *action] { postRemoteCommand(action); });
}

void RemoteMessageReceiver::postRemoteCommand(std::string_view action)
{
    foundation::DispatchQueue::main()->assertCurrent();
    // Only exact command names are posted; anything else ends here, already logged.
    if (std::ranges::find(kCommands, action) != kCommands.end())
        foundation::NotificationCenter::defaultCenter().post(std::string(action));
}

} // namespace bivista
