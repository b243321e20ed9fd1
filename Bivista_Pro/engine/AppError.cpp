/*
 * Posts the application error notification and merges a cause's message into an error's
 * description.
 */
#include "Bivista_Pro/engine/AppError.h"

#include <string>

#include "platform/foundation/NotificationCenter.h"

namespace bivista {

void postAppError(foundation::NotificationCenter& center, const foundation::NSError& error)
{
    center.post(std::string(kAppHasErrorNotification), nullptr,
        foundation::Notification::UserInfo{{std::string(kAppErrorKey), error}});
}

foundation::NSError withReason(const foundation::NSError& error, const foundation::NSError& reason)
{
    std::string because = reason.localizedDescription();
    // A reason that lacks a final full stop gets one. For example, "Saving failed." with the
    // reason "Disk full" reads "Saving failed. Disk full."
    if (!because.empty() && because.back() != '.')
        because += '.';
    auto userInfo = error.userInfo();
    userInfo[foundation::NSLocalizedDescriptionKey] = error.localizedDescription() + " " + because;
    userInfo[foundation::NSLocalizedFailureReasonErrorKey] = because;
    return foundation::NSError(error.domain(), error.code(), std::move(userInfo));
}

} // namespace bivista
