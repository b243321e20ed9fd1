#pragma once
// The maker's family of applications: loads the family list ("apps.json" in the library bundle),
// finds out which members are installed (the platform's canOpenURL on each deep link), records
// the installed and uninstalled ids in the maker's shared preference suite so that every family
// application sees and extends the same record, builds the one-character texts the start-up
// stores as tracker properties, and looks members up by id.
//
// Main thread only: the lists and the flag are read and written there by every caller (the
// start-up, the set-up blocks on the main queue, the settings screen), so they take no lock.
// Log lines go to the "Engine" category (Engine::log()). Made with std::make_shared: a scheduled
// refresh keeps the manager alive until it has run.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kykit2/services/AppInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

namespace kykit {

class AppFamilyManager : public std::enable_shared_from_this<AppFamilyManager> {
public:
    using Completion = std::function<void()>;

    static constexpr const char* kInstalledAppIdsKey = "installedAppIds";
    static constexpr const char* kUninstalledAppIdsKey = "uninstalledAppIds";

    // The shared manager over the shared suite and the library's list; its creation schedules the
    // first refresh (setup without a completion).
    static const std::shared_ptr<AppFamilyManager>& shared();

    // A manager that is not set up, with empty lists. (shared() passes the shared suite and
    // loadAppList().)
    AppFamilyManager(std::shared_ptr<foundation::UserDefaults> userDefaults, std::optional<AppList> appList);
    virtual ~AppFamilyManager() = default;

    const std::vector<std::string>& installedAppIds() const { return m_installedAppIds; }
    void setInstalledAppIds(std::vector<std::string> ids) { m_installedAppIds = std::move(ids); }
    const std::vector<std::string>& uninstalledAppIds() const { return m_uninstalledAppIds; }
    void setUninstalledAppIds(std::vector<std::string> ids) { m_uninstalledAppIds = std::move(ids); }
    const std::shared_ptr<foundation::UserDefaults>& userDefaults() const { return m_userDefaults; }
    void setUserDefaults(std::shared_ptr<foundation::UserDefaults> userDefaults) { m_userDefaults = std::move(userDefaults); }
    bool isSetupCompleted() const { return m_isSetupCompleted; }
    void setIsSetupCompleted(bool completed) { m_isSetupCompleted = completed; }
    const std::optional<AppList>& appList() const { return m_appList; }
    void setAppList(std::optional<AppList> list) { m_appList = std::move(list); }

    // Set up: the completion at once; not yet: a refresh scheduled on the main queue, then the
    // completion there. Never waits; every call before the first refresh schedules its own.
    virtual void setup(Completion completion = nullptr);
    // Tests every family application, updates both lists, stores and logs them.
    virtual void refreshInstalledApps();
    // Move one id into one list and out of the other (memory only).
    virtual void addInstalledAppId(const std::string& id);
    virtual void addUninstalledAppId(const std::string& id);
    // Empties both lists and removes both stored keys.
    virtual void removeStoredAppIds();
    virtual bool isInstalled(const std::string& appId) const;
    virtual bool isUninstalled(const std::string& appId) const;
    // The one-character codes of the recorded applications, in list order.
    virtual std::string installedAppsText() const;
    virtual std::string uninstalledAppsText() const;
    // The applications of the list; empty without a list.
    virtual std::vector<AppInfo> apps() const;
    // The first application whose id or appId equals the text.
    virtual std::optional<AppInfo> app(const std::string& id) const;

    // The list in the library bundle; none when it is absent, unreadable or does not decode (only
    // the last is logged, at error level).
    static std::optional<AppList> loadAppList();
    static std::optional<AppList> loadAppList(const foundation::Bundle& bundle);

private:
    std::optional<std::vector<std::string>> storedIds(const char* key) const;
    std::string codes(const std::vector<std::string>& ids) const;

    std::vector<std::string> m_installedAppIds;
    std::vector<std::string> m_uninstalledAppIds;
    std::shared_ptr<foundation::UserDefaults> m_userDefaults;
    bool m_isSetupCompleted = false;
    std::optional<AppList> m_appList;
};

} // namespace kykit
