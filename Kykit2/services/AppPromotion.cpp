/*
 * Chooses which family application to advertise and tests whether one can run here. appToPromote
 * walks the candidates in order and skips those recorded as installed or uninstalled. After set-up
 * that record comes from the manager's memory lists, before it from the stored semicolon text. It
 * then skips those that fail isSupported, which checks the system version and then the model code.
 * The id overload maps ids to records through manager.apps() before the same walk.
 */
#include "Kykit2/services/AppPromotion.h"

#include <algorithm>

#include "Kykit2/services/DeviceModel.h"
#include "Kykit2/services/DeviceModelCode.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "Kykit2/services/VersionNumber.h"
#include "platform/uikit/UIDevice.h"

namespace kykit {

namespace {

// Scans the stored text piece by piece without building a vector. compare gives 0 only for an
// exact piece, so id "a" does not match "ab". Example: text "a;b" and id "b": "a" differs, then
// "b" matches. A manager without user defaults records nothing.
bool storedListContains(const AppFamilyManager& manager, const char* key, const std::string& id)
{
    if (!manager.userDefaults())
        return false;
    auto text = string(*manager.userDefaults(), UserDefaultsName(key));
    if (!text)
        return false;
    std::size_t start = 0;
    while (true) {
        auto end = text->find(';', start);
        if (text->compare(start, end == std::string::npos ? std::string::npos : end - start, id) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

bool isRecorded(const AppFamilyManager& manager, const std::vector<std::string>& inMemory, const char* key,
    const std::string& id)
{
    // Before the first refresh the lists in memory are empty; the suite then holds the record of
    // the last refresh by any of the maker's applications.
    if (manager.isSetupCompleted())
        return std::find(inMemory.begin(), inMemory.end(), id) != inMemory.end();
    return storedListContains(manager, key, id);
}

} // namespace

bool supportsOSVersion(const AppInfo& app, std::string_view osVersion)
{
    if (!app.minimumOS)
        return true;
    auto minimum = VersionNumber::fromString(*app.minimumOS);
    if (!minimum)
        return true;
    auto version = VersionNumber::fromString(osVersion);
    if (!version)
        return true;
    // Equal versions pass: system 14.0 against minimum 14.0 is supported.
    return !(*version < *minimum);
}

bool supportsModel(const AppInfo& app, const std::optional<std::string>& model)
{
    if (!app.minimumModel)
        return true;
    auto minimum = DeviceModelCode::fromString(*app.minimumModel);
    if (!minimum || !model)
        return true;
    auto code = DeviceModelCode::fromString(*model);
    if (!code)
        return true;
    // Different type letters never pass, whatever the numbers. Example: against minimum 10.3,
    // model 11.1 passes on major alone, while 10.1 fails on minor.
    if (code->type != minimum->type)
        return false;
    if (code->major != minimum->major)
        return code->major > minimum->major;
    return code->minor >= minimum->minor;
}

bool isSupported(const AppInfo& app)
{
    if (!supportsOSVersion(app, uikit::UIDevice::current().systemVersion()))
        return false;
    // A machine identifier that is absent or does not read as a code passes.
    return supportsModel(app, machine());
}

std::optional<AppInfo> appToPromote(const AppFamilyManager& manager, const std::vector<AppInfo>& apps)
{
    for (const auto& app : apps) {
        if (isRecorded(manager, manager.installedAppIds(), AppFamilyManager::kInstalledAppIdsKey, app.id))
            continue;
        if (isRecorded(manager, manager.uninstalledAppIds(), AppFamilyManager::kUninstalledAppIdsKey, app.id))
            continue;
        if (!isSupported(app))
            continue;
        return app;
    }
    return std::nullopt;
}

std::optional<AppInfo> appToPromote(const AppFamilyManager& manager, const std::vector<std::string>& ids)
{
    auto all = manager.apps();
    std::vector<AppInfo> candidates;
    for (const auto& id : ids) {
        // Each id takes the first application matching by id or appId. A repeated id adds the same
        // application twice, which does not change the first eligible result.
        auto it = std::find_if(all.begin(), all.end(), [&](const AppInfo& app) { return app.id == id || app.appId == id; });
        if (it != all.end())
            candidates.push_back(*it);
    }
    return appToPromote(manager, candidates);
}

} // namespace kykit
