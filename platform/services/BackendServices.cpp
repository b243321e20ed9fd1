/*
 * Keeps the process's one set of services in a mutex-guarded global and builds each set from
 * options and a folder. Each of the three services gets its own file in that folder, named by the
 * options.
 */
#include "platform/services/BackendServices.h"

#include <mutex>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace services {

namespace {

std::mutex g_defaultAppMutex;
std::shared_ptr<BackendServices> g_defaultApp;

} // namespace

void BackendServices::configure()
{
    configure(*foundation::Bundle::main());
}

void BackendServices::configure(const foundation::Bundle& bundle)
{
    bool installed = false;
    // The services are built outside the lock, so the mutex is never held while they start. The
    // second check under the lock lets two racing callers install only one set; the losing
    // caller's set is discarded and the call is logged.
    if (!defaultApp()) {
        auto app = create(BackendServicesOptions::fromBundle(bundle), defaultFolder());
        std::lock_guard lock(g_defaultAppMutex);
        installed = !g_defaultApp;
        if (installed)
            g_defaultApp = std::move(app);
    }
    if (!installed) {
        foundation::writeLog(foundation::OSLog("", "BackendServices"), foundation::OSLogType::error,
            "The backend services are already configured; the second configuration is ignored.");
    }
}

std::shared_ptr<BackendServices> BackendServices::defaultApp()
{
    std::lock_guard lock(g_defaultAppMutex);
    return g_defaultApp;
}

std::shared_ptr<BackendServices> BackendServices::create(const BackendServicesOptions& options, const std::filesystem::path& folder)
{
    // Plain new is used because make_shared cannot reach the private constructor.
    return std::shared_ptr<BackendServices>(new BackendServices(options, folder));
}

std::filesystem::path BackendServices::defaultFolder()
{
    // The option file names are single components, so every service file stays inside this folder.
    return foundation::Paths::stateHome() / foundation::Paths::kBundleIdentifier / "backend-services";
}

BackendServices::BackendServices(const BackendServicesOptions& options, const std::filesystem::path& folder)
    : m_options(options)
    , m_analytics(std::make_unique<AnalyticsLogger>(folder / options.analyticsEventsFile,
          options.isAnalyticsCollectionEnabled ? AnalyticsCollection::enabled : AnalyticsCollection::disabled))
    , m_crashReporter(std::make_unique<CrashReporter>(folder / options.crashReportsFile,
          options.isCrashCollectionEnabled ? CrashCollection::enabled : CrashCollection::disabled))
    , m_installations(InstallationIDs::create(folder / options.installationIDFile))
{
}

} // namespace services
