#pragma once
// The backend-services client: one configuration call at launch reads the service file shipped in
// the main bundle (BackendServicesOptions) and starts the analytics logger, the crash reporter
// and the installation-identifier service over the services' state folder
// (<state home>/<bundle identifier>/backend-services). The remote configuration is a service of
// its own (RemoteConfig) and needs no configuring.
//
// The launch calls `configure` once, before anything is logged; a second call is logged and
// changes nothing (a mutex guards the process's services, so any thread may call it). The configured services are then reachable from any thread through
// `defaultApp()` (none before `configure`); they live until the process ends. `create` makes a
// set of services of one's own (tests, tools) that nothing else sees.

#include <filesystem>
#include <memory>

#include "platform/foundation/Bundle.h"
#include "platform/services/AnalyticsLogger.h"
#include "platform/services/BackendServicesOptions.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/InstallationIDs.h"

namespace services {

class BackendServices {
public:
    // Configures the process's services from the main bundle's service file.
    static void configure();
    // Configures them from a given bundle's.
    static void configure(const foundation::Bundle& bundle);
    // The process's services; null before `configure`.
    static std::shared_ptr<BackendServices> defaultApp();

    static std::shared_ptr<BackendServices> create(const BackendServicesOptions& options, const std::filesystem::path& folder);
    // Where the process's services keep their files.
    static std::filesystem::path defaultFolder();

    const BackendServicesOptions& options() const { return m_options; }
    AnalyticsLogger& analytics() const { return *m_analytics; }
    CrashReporter& crashReporter() const { return *m_crashReporter; }
    InstallationIDs& installations() const { return *m_installations; }

private:
    BackendServices(const BackendServicesOptions& options, const std::filesystem::path& folder);

    const BackendServicesOptions m_options;
    const std::unique_ptr<AnalyticsLogger> m_analytics;
    const std::unique_ptr<CrashReporter> m_crashReporter;
    const std::shared_ptr<InstallationIDs> m_installations;
};

} // namespace services
