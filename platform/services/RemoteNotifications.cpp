/*
 * Writes one default-level log line per call, in the "Notifications" category under the bundle
 * identifier; nothing else happens.
 */
#include "platform/services/RemoteNotifications.h"

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace services {

void RemoteNotifications::registerForRemoteNotifications()
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Notifications");
    foundation::writeLog(*log, foundation::OSLogType::default_,
        "Registered for remote notifications; this platform has no push service, so no device token will come");
}

} // namespace services
