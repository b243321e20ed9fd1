#include "Bivista_Pro/engine/AppError.h"

#include <string>

#include "platform/foundation/NotificationCenter.h"

namespace bivista {

void postAppError(foundation::NotificationCenter& center, const foundation::NSError& error)
{
    center.post(std::string(kAppHasErrorNotification), nullptr,
        foundation::Notification::UserInfo{{std::string(kAppErrorKey), error}});
}

} // namespace bivista
