#pragma once
// The application-wide error notification: whoever meets an error that the user must see (saving a
// movie or a photo to the library failed) posts "appHasError" with the error under "error"; the
// camera screen observes it, shows the error in an alert and records it.

#include <string_view>

#include "platform/foundation/NSError.h"

namespace foundation {
class NotificationCenter;
}

namespace bivista {

inline constexpr std::string_view kAppHasErrorNotification = "appHasError";
inline constexpr std::string_view kAppErrorKey = "error";

// Posts "appHasError" with no object and the user info {"error": error} (a foundation::NSError),
// synchronously on the calling thread.
void postAppError(foundation::NotificationCenter& center, const foundation::NSError& error);

// `error` with the reason behind it: the reason's message follows the error's own as a sentence
// of its own, so that the alert names it, and is kept under NSLocalizedFailureReasonErrorKey.
// Domain and code stay those of `error`.
foundation::NSError withReason(const foundation::NSError& error, const foundation::NSError& reason);

} // namespace bivista
