/*
 * The default reply variant hands the message to sessionDidReceiveMessage and then answers at once
 * with {"ok": true}.
 */
#include "platform/watchconnectivity/WCSessionDelegate.h"

#include "platform/watchconnectivity/WCMessageLine.h"

namespace watchconnectivity {

void WCSessionDelegate::sessionDidReceiveMessageReplyHandler(WCSession& session, const foundation::Dictionary& message,
    ReplyHandler replyHandler)
{
    sessionDidReceiveMessage(session, message);
    replyHandler(acceptedReply());
}

} // namespace watchconnectivity
