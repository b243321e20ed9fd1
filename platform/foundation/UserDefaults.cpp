#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/detail/PreferencesDatabase.h"

namespace foundation {

namespace detail {

struct PreferencesObserver {
    PreferencesObserver(std::string key, UserDefaults::Observer callback)
        : key(std::move(key)), callback(std::move(callback)) {}
    const std::string key;
    const UserDefaults::Observer callback;
    std::atomic<bool> active{true};
};

} // namespace detail

namespace {

const OSLog& databaseLog()
{
    static const NoDestructor<OSLog> log(Paths::kBundleIdentifier, "Database");
    return *log;
}

// The process-wide object of each domain. Objects are kept until the program ends, as the
// platform's own are, so a reference handed out never dangles.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<UserDefaults>> domains;
};

Registry& registry()
{
    static NoDestructor<Registry> instance;
    return *instance;
}

// A prefix no text and no other program's data starts with by chance: the archived URL is this,
// then the URL's text. Its length is given: it starts with a NUL, where a C text would end.
constexpr char kURLArchiveMagicBytes[] = "\x00" "bivista-url\x01";
constexpr std::string_view kURLArchiveMagic(kURLArchiveMagicBytes, sizeof kURLArchiveMagicBytes - 1);
static_assert(kURLArchiveMagic.size() == 13);

} // namespace

UserDefaults::ObservationToken& UserDefaults::ObservationToken::operator=(ObservationToken&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_owner = std::move(other.m_owner);
        m_record = std::move(other.m_record);
        other.m_owner.reset();
    }
    return *this;
}

UserDefaults::ObservationToken::~ObservationToken()
{
    cancel();
}

void UserDefaults::ObservationToken::cancel()
{
    if (!m_record)
        return;
    m_record->active = false;
    if (auto owner = m_owner.lock())
        owner->detach(m_record);
    m_record.reset();
    m_owner.reset();
}

bool UserDefaults::ObservationToken::isActive() const
{
    return m_record && m_record->active;
}

bool UserDefaults::isValidDomain(const std::string& domain)
{
    return !domain.empty() && domain != "." && domain != ".." && domain.find('/') == std::string::npos
           && domain.find('\0') == std::string::npos;
}

UserDefaults::UserDefaults(std::string domain)
    : m_domain(std::move(domain)), m_folder(Paths::preferencesFolder(m_domain))
{
}

UserDefaults::~UserDefaults() = default;

std::shared_ptr<UserDefaults> UserDefaults::make(const std::string& domain)
{
    std::shared_ptr<UserDefaults> defaults(new UserDefaults(domain));
    auto opened = detail::PreferencesDatabase::open(defaults->m_folder);
    Outcome outcome;
    {
        std::lock_guard lock(defaults->m_mutex);
        for (auto& error : opened.errors)
            defaults->noteError(error, outcome);
        defaults->m_database = std::move(opened.database);
        defaults->m_values = std::move(opened.values);
        defaults->m_dataVersion = opened.dataVersion;
        defaults->noteBadRows(opened.badRows, outcome);
    }
    defaults->finish(outcome);
    return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    // Through the registry, so that a suite named like the bundle identifier is the same object.
    static NoDestructor<std::shared_ptr<UserDefaults>> instance(*suite(Paths::kBundleIdentifier));
    return *instance;
}

std::expected<std::shared_ptr<UserDefaults>, NSError> UserDefaults::suite(const std::string& name)
{
    if (!isValidDomain(name))
        return std::unexpected(NSError::withDescription("NSCocoaErrorDomain", 4, "\"" + name + "\" is not a valid preferences suite name"));
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.domains[name];
    if (!slot)
        slot = make(name);
    return slot;
}

std::shared_ptr<UserDefaults> UserDefaults::openForTesting(const std::string& domain)
{
    if (!isValidDomain(domain))
        fatalError("\"" + domain + "\" is not a valid preferences domain");
    return make(domain);
}

std::filesystem::path UserDefaults::databasePath() const
{
    return m_folder / detail::PreferencesDatabase::kFileName;
}

bool UserDefaults::isPersistent() const
{
    std::lock_guard lock(m_mutex);
    return m_database != nullptr;
}

std::optional<PropertyList> UserDefaults::object(const std::string& key) const
{
    Outcome outcome;
    std::optional<PropertyList> answer;
    {
        std::lock_guard lock(m_mutex);
        refreshIfChanged(outcome);
        if (auto it = m_values.find(key); it != m_values.end())
            answer = it->second;
    }
    finish(outcome);
    return answer;
}

void UserDefaults::set(const std::string& key, std::optional<PropertyList> value)
{
    Outcome outcome;
    {
        std::lock_guard lock(m_mutex);
        // Pick up other writers first, so their changes are announced as theirs and ours comes last.
        refreshIfChanged(outcome);
        if (value)
            m_values.insert_or_assign(key, *value);
        else
            m_values.erase(key);
        m_pending.insert_or_assign(key, value);
        flushPending(outcome);
        outcome.changes.emplace_back(key, std::move(value));
    }
    finish(outcome);
}

void UserDefaults::removeObject(const std::string& key)
{
    set(key, std::nullopt);
}

Data UserDefaults::archiveURL(const URL& url)
{
    const std::string archived = std::string(kURLArchiveMagic) + url.absoluteString();
    return Data(archived.begin(), archived.end());
}

std::optional<URL> UserDefaults::unarchiveURL(const Data& data)
{
    if (data.size() < kURLArchiveMagic.size() || !std::equal(kURLArchiveMagic.begin(), kURLArchiveMagic.end(), data.begin()))
        return std::nullopt;
    std::string text(data.begin() + static_cast<std::ptrdiff_t>(kURLArchiveMagic.size()), data.end());
    return URL::parse(text);
}

void UserDefaults::setURL(const std::string& key, const std::optional<URL>& url)
{
    if (url)
        set(key, PropertyList(archiveURL(*url)));
    else
        set(key, std::nullopt);
}

std::optional<URL> UserDefaults::url(const std::string& key) const
{
    auto value = object(key);
    if (!value)
        return std::nullopt;
    if (auto data = value->data())
        return unarchiveURL(*data);
    if (auto text = value->text(); text && !text->empty()) {
        std::string path = *text;
        if (path == "~")
            path = Paths::home().string();
        else if (path.starts_with("~/"))
            path = (Paths::home() / path.substr(2)).string();
        return URL::fileURL(path);
    }
    return std::nullopt;
}

UserDefaults::ObservationToken UserDefaults::addObserver(std::string key, Observer observer)
{
    auto record = std::make_shared<detail::PreferencesObserver>(std::move(key), std::move(observer));
    {
        std::lock_guard lock(m_observersMutex);
        m_observers.emplace(record->key, record);
    }
    ObservationToken token;
    token.m_owner = weak_from_this();
    token.m_record = std::move(record);
    return token;
}

void UserDefaults::detach(const std::shared_ptr<detail::PreferencesObserver>& record)
{
    std::lock_guard lock(m_observersMutex);
    auto [first, last] = m_observers.equal_range(record->key);
    for (auto it = first; it != last; ++it) {
        if (it->second == record) {
            m_observers.erase(it);
            return;
        }
    }
}

void UserDefaults::refreshIfChanged(Outcome& outcome) const
{
    if (!m_database)
        return;
    auto version = m_database->dataVersion();
    if (!version) {
        noteError("Could not check the preferences database " + databasePath().string() + " for changes (" + version.error().localizedDescription() + ")", outcome);
        return;
    }
    if (*version == m_dataVersion)
        return;
    std::vector<detail::PreferencesRowError> badRows;
    auto loaded = m_database->readAll(badRows);
    if (!loaded) {
        noteError("Could not read the preferences database " + databasePath().string() + " (" + loaded.error().localizedDescription() + ")", outcome);
        return;
    }
    m_dataVersion = *version;
    m_lastError.clear();
    noteBadRows(badRows, outcome);
    replaceValues(std::move(*loaded), outcome);
}

void UserDefaults::replaceValues(std::map<std::string, PropertyList> loaded, Outcome& outcome) const
{
    // Our own unsaved changes stay on top until they reach the file.
    for (auto& [key, value] : m_pending) {
        if (value)
            loaded.insert_or_assign(key, *value);
        else
            loaded.erase(key);
    }
    // Both maps are ordered by key: one merge pass finds every key whose value changed.
    auto oldIt = m_values.begin();
    auto newIt = loaded.begin();
    while (oldIt != m_values.end() || newIt != loaded.end()) {
        if (newIt == loaded.end() || (oldIt != m_values.end() && oldIt->first < newIt->first)) {
            outcome.changes.emplace_back(oldIt->first, std::nullopt);
            ++oldIt;
        } else if (oldIt == m_values.end() || newIt->first < oldIt->first) {
            outcome.changes.emplace_back(newIt->first, newIt->second);
            ++newIt;
        } else {
            if (!(oldIt->second == newIt->second))
                outcome.changes.emplace_back(newIt->first, newIt->second);
            ++oldIt;
            ++newIt;
        }
    }
    m_values = std::move(loaded);
}

void UserDefaults::flushPending(Outcome& outcome)
{
    if (!m_database) {
        // What kept the file closed at start (a folder that could not be made, a peer that held
        // the file too long) may have passed: try again, so the changes kept so far are saved.
        auto opened = detail::PreferencesDatabase::open(m_folder);
        for (auto& error : opened.errors)
            noteError(error, outcome);
        if (!opened.database)
            return;
        m_database = std::move(opened.database);
        m_dataVersion = opened.dataVersion;
        noteBadRows(opened.badRows, outcome);
        replaceValues(std::move(opened.values), outcome);
    }
    auto written = m_database->write(m_pending);
    if (!written) {
        noteError("Could not save preferences to " + databasePath().string() + " (" + written.error().localizedDescription()
                      + "); the change is kept in memory and saved with the next write",
                  outcome);
        return;
    }
    m_pending.clear();
    m_lastError.clear();
}

void UserDefaults::noteError(const std::string& error, Outcome& outcome) const
{
    if (error == m_lastError)
        return;
    m_lastError = error;
    outcome.errors.push_back(error);
}

void UserDefaults::noteBadRows(const std::vector<detail::PreferencesRowError>& rows, Outcome& outcome) const
{
    for (auto& row : rows) {
        if (!m_reportedBadRows.insert(row.key).second)
            continue;
        outcome.errors.push_back("Preferences entry \"" + row.key + "\" in " + databasePath().string() + " could not be read ("
                                 + row.message + "); it reads as absent and is left in the file");
    }
}

void UserDefaults::finish(Outcome& outcome) const
{
    for (auto& error : outcome.errors)
        writeLog(databaseLog(), OSLogType::error, error);
    if (outcome.changes.empty())
        return;
    // Copy the observers out, so that a callback may add or remove observers.
    std::vector<std::pair<std::shared_ptr<detail::PreferencesObserver>, const std::optional<PropertyList>*>> calls;
    {
        std::lock_guard lock(m_observersMutex);
        for (auto& [key, value] : outcome.changes) {
            auto [first, last] = m_observers.equal_range(key);
            for (auto it = first; it != last; ++it)
                calls.emplace_back(it->second, &value);
        }
    }
    for (auto& [record, value] : calls) {
        if (record->active)
            record->callback(*value);
    }
}

} // namespace foundation
