#pragma once
// The remote's side of the watch session: sends one message to the session listening in a folder
// and waits for its answer line. Only a session run by the same user is talked to (SO_PEERCRED).
// Blocks the calling thread for at most `timeoutSeconds`; holds no state.

#include <expected>
#include <filesystem>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/watchconnectivity/WCSession.h"

namespace watchconnectivity {

class WCMessageSender {
public:
    // The reply when the session took the message. Errors (WCErrorDomain): notReachable (no
    // session listens), payloadTooLarge, invalidParameter (the session belongs to another user),
    // messageReplyTimedOut (no answer in time, or the program busy: its backlog of connections
    // stayed full), messageReplyFailed (refused, with the session's reason, or no readable
    // answer), genericError (something that is not a socket holds the socket's path, named; a
    // folder on the way that this user may not enter; or the socket cannot be addressed).
    static std::expected<foundation::Dictionary, foundation::NSError> sendMessage(const foundation::Dictionary& message,
        const std::filesystem::path& folder = WCSession::defaultFolder(), double timeoutSeconds = 3.0);
};

} // namespace watchconnectivity
