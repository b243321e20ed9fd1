/*
 * Builds an NSError in WCErrorDomain whose code is the enum's number and whose description is the
 * message.
 */
#include "platform/watchconnectivity/WCError.h"

namespace watchconnectivity {

foundation::NSError makeWCError(WCErrorCode code, std::string message)
{
    return foundation::NSError::withDescription(std::string(WCErrorDomain), static_cast<long>(code), std::move(message));
}

} // namespace watchconnectivity
