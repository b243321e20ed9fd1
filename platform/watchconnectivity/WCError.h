#pragma once
// The watch session's errors: the domain "WCErrorDomain" and its codes, each made with a readable
// message once, where the fault is found.

#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"

namespace watchconnectivity {

inline constexpr std::string_view WCErrorDomain = "WCErrorDomain";

enum class WCErrorCode : long {
    genericError = 7001,
    sessionNotSupported = 7002,
    sessionMissingDelegate = 7003,
    sessionNotActivated = 7004,
    notReachable = 7007,          // no session listens (the program is not running)
    invalidParameter = 7008,      // a message that is no JSON object, or a peer of another user
    payloadTooLarge = 7009,       // a line longer than the limit
    messageReplyFailed = 7011,    // the counterpart refused the message, or gave no readable reply
    messageReplyTimedOut = 7012,  // no whole line, or no reply, in time
};

foundation::NSError makeWCError(WCErrorCode code, std::string message);

} // namespace watchconnectivity
