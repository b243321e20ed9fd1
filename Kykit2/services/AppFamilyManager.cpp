/*
 * Keeps the family list and two id lists, installed and uninstalled, in memory and mirrors them as
 * semicolon-joined texts in the user defaults. shared() builds the manager from the shared suite
 * and the loaded list, then setup() queues refreshInstalledApps on the main queue. That refresh
 * seeds the lists from storage, probes each deep link with canOpenURL, sorts, writes back and
 * logs. Until m_isSetupCompleted is set, isInstalled and isUninstalled read the stored text
 * instead of the still-empty memory lists. Look-ups by id or appId feed codes() and the two text
 * getters.
 */
#include "Kykit2/services/AppFamilyManager.h"

#include <algorithm>

#include "Kykit2/services/Engine.h"
#include "Kykit2/services/LibraryBundle.h"
#include "Kykit2/services/Logging.h"
#include "Kykit2/services/URLExtensions.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/UIApplication.h"
#include "platform/foundation/NoDestructor.h"

namespace kykit {

namespace {

// Cuts at every ';' and keeps empty pieces: "a;;b" gives "a", "", "b", and "" gives one empty
// piece.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(';', start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

// Reverses split for ids without ';': {"a","b"} with ";" gives "a;b". An empty list gives "",
// which refreshInstalledApps skips when it reads the key back.
std::string joined(const std::vector<std::string>& items, std::string_view separator)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            text += separator;
        text += items[i];
    }
    return text;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

const std::shared_ptr<AppFamilyManager>& AppFamilyManager::shared()
{
    // Built on the first call and never destroyed, so the returned reference stays valid. The
    // manager is already owned by a shared_ptr when setup() runs, which setup needs for
    // shared_from_this.
    static const foundation::NoDestructor<std::shared_ptr<AppFamilyManager>> manager([] {
        auto m = std::make_shared<AppFamilyManager>(sharedUserDefaults(), loadAppList());
        m->setup();
        return m;
    }());
    return *manager;
}

AppFamilyManager::AppFamilyManager(std::shared_ptr<foundation::UserDefaults> userDefaults, std::optional<AppList> appList)
    : m_userDefaults(std::move(userDefaults)), m_appList(std::move(appList))
{
}

std::optional<AppList> AppFamilyManager::loadAppList()
{
    return loadAppList(*libraryBundle());
}

std::optional<AppList> AppFamilyManager::loadAppList(const foundation::Bundle& bundle)
{
    auto path = bundle.pathForResource("apps", "json");
    if (!path)
        return std::nullopt;
    // A file that cannot be read is no list, and says nothing: only a list that fails to decode
    // is worth a log line.
    auto data = dataContentsOf(foundation::URL::fileURL(*path));
    if (!data)
        return std::nullopt;
    // The bytes are viewed as text without a copy; decodeJSON reports syntax faults and shape
    // faults through the same expected.
    auto list = AppList::decodeJSON(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!list) {
        logError(list.error(), Engine::log());
        return std::nullopt;
    }
    return std::move(*list);
}

void AppFamilyManager::setup(Completion completion)
{
    // The flag is set only inside the queued block, so each call made before that block runs
    // queues another refresh.
    if (m_isSetupCompleted) {
        if (completion)
            completion();
        return;
    }
    // The block holds a shared_ptr to the manager, which keeps it alive until the block has run.
    foundation::DispatchQueue::main()->async([self = shared_from_this(), completion = std::move(completion)] {
        self->refreshInstalledApps();
        // The flag is set before the completion, so the completion sees a completed manager and
        // filled memory lists.
        self->m_isSetupCompleted = true;
        if (completion)
            completion();
    });
}

std::optional<std::vector<std::string>> AppFamilyManager::storedIds(const char* key) const
{
    // A missing key gives none. An empty stored text gives one empty id (see split), which matches
    // no real id.
    auto text = string(*m_userDefaults, UserDefaultsName(key));
    if (!text)
        return std::nullopt;
    return split(*text);
}

void AppFamilyManager::refreshInstalledApps()
{
    // An empty stored text keeps the lists in memory as they are.
    if (auto text = string(*m_userDefaults, UserDefaultsName(kInstalledAppIdsKey)); text && !text->empty())
        m_installedAppIds = split(*text);
    if (auto text = string(*m_userDefaults, UserDefaultsName(kUninstalledAppIdsKey)); text && !text->empty())
        m_uninstalledAppIds = split(*text);

    // Only applications with a deep link that parses are probed. One that opens moves to
    // installed. One that does not open moves to uninstalled only if it was recorded as installed,
    // so a never-installed application stays in neither list. Example: installed {"a"}, and a's
    // link no longer opens: "a" moves to uninstalled.
    if (m_appList) {
        for (const auto& app : m_appList->apps) {
            if (!app.deeplink)
                continue;
            auto url = foundation::URL::parse(*app.deeplink);
            if (!url)
                continue;
            if (uikit::UIApplication::shared().canOpenURL(*url))
                addInstalledAppId(app.id);
            else if (contains(m_installedAppIds, app.id))
                addUninstalledAppId(app.id);
        }
    }
    // Sorting by id gives the same stored text whatever order the probes ran in, and codes() then
    // follows that order.
    std::sort(m_installedAppIds.begin(), m_installedAppIds.end());
    std::sort(m_uninstalledAppIds.begin(), m_uninstalledAppIds.end());

    set(*m_userDefaults, UserDefaultsName(kInstalledAppIdsKey), foundation::PropertyList(joined(m_installedAppIds, ";")));
    set(*m_userDefaults, UserDefaultsName(kUninstalledAppIdsKey), foundation::PropertyList(joined(m_uninstalledAppIds, ";")));

    // Both lists are logged after storing, joined with ", " rather than the stored ";".
    logInfo("Installed: " + joined(m_installedAppIds, ", "), Engine::log());
    logInfo("Uninstalled " + joined(m_uninstalledAppIds, ", "), Engine::log());
}

void AppFamilyManager::addInstalledAppId(const std::string& id)
{
    // No duplicate is added, and std::erase removes every copy from the other list, so the id ends
    // up in one list only.
    if (!contains(m_installedAppIds, id))
        m_installedAppIds.push_back(id);
    std::erase(m_uninstalledAppIds, id);
}

void AppFamilyManager::addUninstalledAppId(const std::string& id)
{
    if (!contains(m_uninstalledAppIds, id))
        m_uninstalledAppIds.push_back(id);
    std::erase(m_installedAppIds, id);
}

// m_isSetupCompleted is left as it is, so after setup the queries answer from the now empty memory
// lists rather than the suite.
void AppFamilyManager::removeStoredAppIds()
{
    m_installedAppIds.clear();
    m_uninstalledAppIds.clear();
    removeObject(*m_userDefaults, UserDefaultsName(kInstalledAppIdsKey));
    removeObject(*m_userDefaults, UserDefaultsName(kUninstalledAppIdsKey));
}

bool AppFamilyManager::isInstalled(const std::string& appId) const
{
    if (m_isSetupCompleted)
        return contains(m_installedAppIds, appId);
    // Before set-up completes, the suite is read on every call, so the answer follows the last
    // refresh by any application sharing the suite.
    auto stored = storedIds(kInstalledAppIdsKey);
    return stored && contains(*stored, appId);
}

bool AppFamilyManager::isUninstalled(const std::string& appId) const
{
    if (m_isSetupCompleted)
        return contains(m_uninstalledAppIds, appId);
    auto stored = storedIds(kUninstalledAppIdsKey);
    return stored && contains(*stored, appId);
}

// Appends the oneCharId of each known application in the order of `ids` and skips unknown ids.
// Example: ids {"x","y","z"}, where only x and y are known with codes "A" and "B", give "AB".
std::string AppFamilyManager::codes(const std::vector<std::string>& ids) const
{
    std::string text;
    for (const auto& id : ids) {
        if (auto found = app(id))
            text += found->oneCharId;
    }
    return text;
}

std::string AppFamilyManager::installedAppsText() const
{
    return codes(m_installedAppIds);
}

std::string AppFamilyManager::uninstalledAppsText() const
{
    return codes(m_uninstalledAppIds);
}

std::vector<AppInfo> AppFamilyManager::apps() const
{
    // Returns a copy, so callers may hold it while the list is replaced.
    return m_appList ? m_appList->apps : std::vector<AppInfo>{};
}

std::optional<AppInfo> AppFamilyManager::app(const std::string& id) const
{
    if (!m_appList)
        return std::nullopt;
    // Linear scan in which the first match on either field wins, so an id that equals another
    // application's appId finds whichever comes first.
    for (const auto& a : m_appList->apps) {
        if (a.id == id || a.appId == id)
            return a;
    }
    return std::nullopt;
}

} // namespace kykit
