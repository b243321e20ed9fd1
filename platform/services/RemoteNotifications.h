#pragma once
// Remote notifications on a platform without a push service: registering is logged as such, and
// no device token and no remote notification will ever come. Safe from any thread.

namespace services {

class RemoteNotifications {
public:
    // Logs that there is no push service here.
    static void registerForRemoteNotifications();
};

} // namespace services
