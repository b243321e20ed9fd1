#include "platform/foundation/UserDefaults.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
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

// The writer queue's retries: soon after a brief lock (another process's ordinary write), then
// once a second while a long transaction lasts.
constexpr double kFirstRetryDelay = 0.01;
constexpr double kLongestRetryDelay = 1.0;
// A lock held this long is no ordinary write of another program: it is logged (as long as the
// busy timeout once waited before giving up).
constexpr double kBusyBeforeReport = 5.0;
// How long the ending program tries to store what is left, in all.
constexpr std::chrono::milliseconds kExitPatience {2000};
constexpr std::chrono::milliseconds kSynchronizeStep {10};

// The process that registered the exit handler: a child made by fork() that exits must not write
// through its parent's connections.
pid_t g_exitOwner = 0;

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

UserDefaults::~UserDefaults()
{
    // Only the tests' own objects end before the program. No other thread holds this one, so no
    // attempt runs: what it was still to store is stored here, once, as any attempt would (its file
    // opened, or made again, first when it must be), or named with the reason. Observers are not
    // told of what a reopened file held: the object is going.
    Outcome outcome;
    std::lock_guard attempt(m_storeMutex);
    const bool stored = attemptStore(outcome);
    for (auto& error : outcome.errors)
        writeLog(databaseLog(), OSLogType::error, error);
    if (stored)
        return;
    std::lock_guard lock(m_mutex);
    writeLog(databaseLog(), OSLogType::error,
             "Preferences not stored in " + databasePath().string() + " before they were closed (" + pendingReason() + "): " + pendingKeys());
}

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
    static const bool exitHandler = [] {
        g_exitOwner = ::getpid();
        return std::atexit(&UserDefaults::storeBeforeExit) == 0;
    }();
    (void)exitHandler;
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
        // Memory only: the database is the writer's, and the next read picks up other writers.
        std::lock_guard lock(m_mutex);
        if (value)
            m_values.insert_or_assign(key, *value);
        else
            m_values.erase(key);
        m_pending.insert_or_assign(key, PendingWrite {value, ++m_generation});
        scheduleStore(0);
        outcome.changes.emplace_back(key, std::move(value));
    }
    finish(outcome);
}

bool UserDefaults::synchronize(std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (storePending(StoreAttempt::unlessAnotherRuns))
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSynchronizeStep, deadline - now));
    }
}

bool UserDefaults::storePending(StoreAttempt mode)
{
    std::unique_lock attempt(m_storeMutex, std::defer_lock);
    if (mode == StoreAttempt::waitForOthers)
        attempt.lock();
    else if (!attempt.try_lock())
        return false;
    Outcome outcome;
    const bool stored = attemptStore(outcome);
    // Observers told of what the file held may call in again, synchronize() too.
    attempt.unlock();
    finish(outcome);
    return stored;
}

bool UserDefaults::attemptStore(Outcome& outcome)
{
    // m_database changes only here, under both mutexes: this attempt may use it without m_mutex
    // while reads leave it alone (m_writing).
    detail::PreferencesDatabase* database = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.empty())
            return true;
        database = m_database.get();
        m_writing = database != nullptr;
    }
    // A write into a file no longer at its path reports success and is lost at the next start.
    if (database && dropMovedDatabase(outcome))
        database = nullptr;
    // Opening may wait for another process (its start-up repair, a file in rollback mode): done
    // with no lock held, so that reads and sets go on meanwhile. Only this attempt opens.
    std::optional<detail::PreferencesDatabase::Opened> opened;
    if (!database)
        opened = detail::PreferencesDatabase::open(m_folder);
    PendingWrites batch;
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        if (opened) {
            for (auto& error : opened->errors)
                noteError(error, outcome);
            if (opened->database) {
                m_database = std::move(opened->database);
                m_dataVersion = opened->dataVersion;
                noteBadRows(opened->badRows, outcome);
                replaceValues(std::move(opened->values), outcome);
                database = m_database.get();
            } else {
                m_storeFailure = opened->failure;
            }
        }
        if (database) {
            batch = m_pending;
            hook = m_writeHook;
            m_writing = true;
        }
    }
    // The commit and its sync, however long the disk takes, hold up nobody: reads and sets go on
    // in memory, and reads leave the connection alone until the write is over.
    std::optional<std::expected<void, NSError>> written;
    if (database) {
        detail::PreferencesChanges changes;
        for (auto& [key, write] : batch)
            changes.emplace(key, write.value);
        written = database->write(changes, hook);
    }
    std::lock_guard lock(m_mutex);
    if (written) {
        m_writing = false;
        noteWrite(*written, batch, outcome);
    }
    return m_pending.empty();
}

bool UserDefaults::dropMovedDatabase(Outcome& outcome)
{
    const auto place = m_database->place();
    if (place == SQLiteFilePlace::atItsPath)
        return false;
    std::unique_ptr<detail::PreferencesDatabase> moved;
    {
        std::lock_guard lock(m_mutex);
        moved = std::move(m_database);
        m_writing = false;
        const std::string path = databasePath().string();
        if (place == SQLiteFilePlace::removed) {
            // Nothing of the domain is on disk any more: everything it holds is to be written, as
            // the file is made again.
            for (auto& [key, value] : m_values)
                m_pending.try_emplace(key, PendingWrite {value, ++m_generation});
            outcome.errors.push_back("The preferences file " + path + " was removed while the program was running; making it again with the "
                                     + std::to_string(m_values.size()) + " preferences held in memory");
        } else {
            outcome.errors.push_back("The preferences file " + path + " was replaced by another file while the program was running; "
                                     "reading that one and writing this program's unsaved changes to it");
        }
    }
    // Closing it lets go of the old file and touches nothing at the path (see SQLiteDatabase).
    moved.reset();
    return true;
}

std::shared_ptr<DispatchQueue> UserDefaults::writerQueue() const
{
    std::lock_guard lock(m_mutex);
    return m_writer;
}

void UserDefaults::scheduleStore(double delay)
{
    // One scheduled store covers everything pending when it runs.
    if (m_storeScheduled)
        return;
    if (!m_writer)
        m_writer = DispatchQueue::create("UserDefaults writer", QualityOfService::utility);
    m_storeScheduled = true;
    auto store = [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->storeOnWriter();
    };
    if (delay > 0)
        m_writer->asyncAfter(delay, std::move(store));
    else
        m_writer->async(std::move(store));
}

void UserDefaults::storeOnWriter()
{
    m_writer->assertCurrent();
    {
        std::lock_guard lock(m_mutex);
        m_storeScheduled = false;
    }
    if (storePending())
        return;
    std::lock_guard lock(m_mutex);
    if (m_pending.empty() || m_storeScheduled)
        return;
    const double delay = std::max(m_retryDelay, kFirstRetryDelay);
    m_retryDelay = std::min(delay * 2, kLongestRetryDelay);
    scheduleStore(delay);
}

void UserDefaults::storeBeforeExit()
{
    if (::getpid() != g_exitOwner)
        return;
    std::vector<std::shared_ptr<UserDefaults>> domains;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto& [name, defaults] : r.domains)
            domains.push_back(defaults);
    }
    const auto deadline = std::chrono::steady_clock::now() + kExitPatience;
    for (auto& defaults : domains) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (defaults->synchronize(std::max(left, std::chrono::milliseconds(0))))
            continue;
        std::string keys, reason;
        {
            std::lock_guard lock(defaults->m_mutex);
            keys = defaults->pendingKeys();
            reason = defaults->pendingReason();
        }
        if (!keys.empty())
            writeLog(databaseLog(), OSLogType::error,
                     "Preferences not stored in " + defaults->databasePath().string() + " before the program ended (" + reason + "): " + keys);
    }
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

void UserDefaults::setWriteHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_writeHook = std::move(hook);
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
    // While a write is in flight the connection is the writer's: SQLite would hold this read until
    // the commit is synced. The check is made again at the next read after it.
    if (!m_database || m_writing)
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
    for (auto& [key, write] : m_pending) {
        if (write.value)
            loaded.insert_or_assign(key, *write.value);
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

void UserDefaults::noteWrite(const std::expected<void, NSError>& written, const PendingWrites& batch, Outcome& outcome)
{
    if (!written) {
        m_storeFailure = written.error().localizedDescription();
        // Another program's ordinary write holds the lock for moments; only a lock held for long
        // is worth a line in the log.
        if (foundation::SQLiteDatabase::isBusy(written.error())) {
            const double now = Clock::current().monotonicNow();
            if (!m_busySince)
                m_busySince = now;
            if (now - *m_busySince < kBusyBeforeReport)
                return;
        }
        noteError("Could not save preferences to " + databasePath().string() + " (" + m_storeFailure
                      + "); the changes are kept in memory and written again until they are stored",
                  outcome);
        return;
    }
    // The store finishes the writes it made; a key set again meanwhile has a newer generation and
    // stays pending with its newer value.
    for (auto& [key, write] : batch) {
        if (auto it = m_pending.find(key); it != m_pending.end() && it->second.generation == write.generation)
            m_pending.erase(it);
    }
    m_lastError.clear();
    m_storeFailure.clear();
    m_busySince.reset();
    m_retryDelay = 0;
}

std::string UserDefaults::pendingReason() const
{
    if (m_writing)
        return "the write under way did not finish in time";
    if (!m_storeFailure.empty())
        return m_storeFailure;
    if (!m_database)
        return "the file was still being opened";
    return "they were set again while being stored, until the time ran out";
}

std::string UserDefaults::pendingKeys() const
{
    std::string keys;
    for (auto& [key, write] : m_pending)
        keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
    return keys;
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
