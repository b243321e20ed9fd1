#pragma once
// What the watch session tells its delegate. Every call comes on the session's own queue (never the
// main thread): a delegate that touches the interface hops to the main queue itself. Each operation
// has a default, so a delegate overrides only what it needs.
//
// A message arrives once, through `sessionDidReceiveMessageReplyHandler`; its default hands the
// message to `sessionDidReceiveMessage` and answers {"ok": true}. A delegate that wants to refuse a
// message, or answer with more, overrides the reply variant and calls the reply handler once (from
// any thread, at once or later); until then the session reads no further line of that connection.
// A reply handler dropped without a call answers that the message was not answered.

#include <functional>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace watchconnectivity {

class WCSession;

enum class WCSessionActivationState { notActivated, inactive, activated };

class WCSessionDelegate {
public:
    using ReplyHandler = std::function<void(foundation::Dictionary)>;

    virtual ~WCSessionDelegate() = default;

    // Once per activate(): activated, or notActivated with the reason.
    virtual void sessionActivationDidCompleteWith(WCSession&, WCSessionActivationState,
        const std::optional<foundation::NSError>&)
    {
    }
    // On deactivate(): first no more messages are taken, then the session is done.
    virtual void sessionDidBecomeInactive(WCSession&) {}
    virtual void sessionDidDeactivate(WCSession&) {}

    virtual void sessionDidReceiveMessage(WCSession&, const foundation::Dictionary&) {}
    virtual void sessionDidReceiveMessageReplyHandler(WCSession& session, const foundation::Dictionary& message,
        ReplyHandler replyHandler);
};

} // namespace watchconnectivity
