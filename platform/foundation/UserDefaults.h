#pragma once
// Preferences: a persistent key-value store of property-list values, one per domain. The standard
// domain is the bundle identifier; a suite is a domain shared by name (the maker's programs share
// "group.com.vantrel.apps"). There is one object per domain per process, created once, thread-safely,
// at first use; every member may be called from any thread.
//
// Each domain is a SQLite file, <preferences folder of the domain>/preferences.sqlite, with one row
// per key (see detail/PreferencesDatabase.h): reads are served from memory after a cheap check of
// whether another process (or another object on the same file) has committed since, in which case
// the rows are read again; a write replaces only its own key's row, so writes of different keys by
// several processes are all kept and the last writer of one key wins.
//
// set() never touches the database: it changes memory (its value reads back at once in this
// process) and hands the write to the domain's writer queue ("UserDefaults writer", made at the
// first set), which stores everything pending in one transaction, so a later value never loses to
// an earlier one and one scheduled store covers every set made before it runs. A set is done once a
// store has written it, whatever its value (a NaN, equal to nothing, too); one made again meanwhile
// waits for the next store. The writer writes and syncs the file with no lock of ours held: reads
// and sets on other threads go on in memory however long the disk takes. The connection is one, and SQLite would make a read wait for the
// commit, so while a write is in flight reads skip their check for other writers (the next read
// after it makes it). A write that finds another connection holding the lock (a program in a long
// transaction), or the file closed, is tried again from 10 ms apart to 1 s apart until everything
// is stored; one still refused after 5 s is logged once. synchronize() stores what is pending
// before it returns (a program or test that reads the file, or starts another program that does,
// calls it first); as the program ends, the shared domains (standard() and the suites) try for up
// to 2 s more, and what they still could not store is named on standard error with the reason (a
// log line, category "Database"). An object of openForTesting stores what is left once more as it
// is destroyed (opening, or making again, its file first when it must), and names it with the
// reason when it cannot.
//
// A file that cannot be read at start (empty, not a database, damaged, or holding a preferences
// table of another shape), one larger than 64 MiB (the program stores far less; a stray huge file
// would be read whole into memory at every start), and a file, WAL or shared-memory file that is a
// symbolic link (our keys would be written into whatever it points to) is moved aside to
// "preferences.sqlite.corrupt-<UTC time>" (never deleted; see SQLiteDatabase.h) and the domain
// starts empty; a folder or file that cannot be
// created, opened or written leaves the domain working in memory, and the writer queue tries to
// open the file again. Both are logged as errors (subsystem: the bundle identifier, category
// "Database"; one error is logged once until something succeeds); changes that could not be saved
// stay in memory and are saved once a write succeeds.
//
// Every store first checks that the open file is still the one at the path: a write into a removed
// file reports success and is gone at the next start. A file removed while the program runs (alone,
// or with its folder) is made again as at start (0600, a folder it makes 0700) and everything the
// domain holds is written to it, not only what was pending; a file another program put in its
// place is opened and read, and what this one has not stored yet is written on top, as any store
// writes it. Either is logged once.
//
// Observers of one key are called after every set of that key made through this object, on the
// thread that set it, before set() returns (the value is in memory then, not yet on disk), with no
// lock held, in the order they were added. Changes made by another process are announced when a
// read notices them: on the reading thread, before that read returns, only for keys whose value
// actually changed (or on the writer queue, when it opens the file again).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"

namespace foundation {

class DispatchQueue;

namespace detail {
class PreferencesDatabase;
struct PreferencesObserver;
struct PreferencesRowError;
} // namespace detail

class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
public:
    using Observer = std::function<void(const std::optional<PropertyList>& newValue)>;

    // Keeps one observation alive; destroying it (or cancel()) stops it: no call starts afterwards.
    // A call already running on another thread may finish, so callbacks capture what they touch
    // weakly.
    class ObservationToken {
    public:
        ObservationToken() = default;
        ObservationToken(ObservationToken&& other) noexcept = default;
        ObservationToken& operator=(ObservationToken&& other) noexcept;
        ~ObservationToken();
        void cancel();
        bool isActive() const;

    private:
        friend class UserDefaults;
        std::weak_ptr<UserDefaults> m_owner;
        std::shared_ptr<detail::PreferencesObserver> m_record;
    };

    // The application's own domain, the bundle identifier.
    static std::shared_ptr<UserDefaults> standard();
    // The domain of that name, shared with every program that opens it. The name becomes a folder
    // name, so it must be a single path component (no "/", not "." or "..", not empty).
    static std::expected<std::shared_ptr<UserDefaults>, NSError> suite(const std::string& name);
    // A fresh object on the domain's file, independent of the process-wide one: for tests that
    // reopen a store or play the part of a second program. Stops on an invalid name.
    static std::shared_ptr<UserDefaults> openForTesting(const std::string& domain);

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domain() const { return m_domain; }
    std::filesystem::path databasePath() const;
    // False while the domain works in memory only (its file could not be opened).
    bool isPersistent() const;

    std::optional<PropertyList> object(const std::string& key) const;
    // None removes the entry. Never touches the database (see above).
    void set(const std::string& key, std::optional<PropertyList> value);
    void removeObject(const std::string& key);

    // The URL writer: stores the URL archived as data of a recognisable form, so url() gives it
    // back; none removes the entry.
    void setURL(const std::string& key, const std::optional<URL>& url);
    // The URL read: an entry written by setURL reads as that URL; a non-empty text reads as the
    // file URL of that path ("~" and "~/..." are the home folder, a relative path is taken from
    // the current folder); anything else reads as none.
    std::optional<URL> url(const std::string& key) const;

    // Stores what is still waiting for the database, trying again for up to `patience` (real time,
    // whatever clock is installed); other threads' calls are not held up meanwhile. True when
    // nothing is left waiting. It waits: for a program about to end and for tests, never on the
    // main thread or a queue that carries frames.
    bool synchronize(std::chrono::milliseconds patience = std::chrono::seconds(5));
    // The queue of the writes: null until the first set. Tests drain it.
    std::shared_ptr<DispatchQueue> writerQueue() const;

    [[nodiscard]] ObservationToken addObserver(std::string key, Observer observer);

    // Called inside every later database write, with the rows written and the file's write lock
    // held, before the commit: tests hold a write there (a disk that takes seconds to sync).
    void setWriteHookForTesting(std::function<void()> hook);

private:
    // The archived form of a URL that url() recognises.
    static Data archiveURL(const URL& url);
    static std::optional<URL> unarchiveURL(const Data& data);
    explicit UserDefaults(std::string domain);
    static std::shared_ptr<UserDefaults> make(const std::string& domain);
    static bool isValidDomain(const std::string& domain);

    using Change = std::pair<std::string, std::optional<PropertyList>>;
    // A write waiting for the database. A store finishes it when the key's generation is still the
    // one it wrote (a later set makes a new one), whatever the value: a NaN equals nothing, itself
    // neither, so comparing values would keep it pending for ever.
    struct PendingWrite {
        std::optional<PropertyList> value; // none: a removal
        std::uint64_t generation = 0;
    };
    using PendingWrites = std::map<std::string, PendingWrite>;
    // What a call found out under the lock, reported once the lock is released.
    struct Outcome {
        std::vector<std::string> errors;
        std::vector<Change> changes;
    };
    // Call with m_mutex held.
    void refreshIfChanged(Outcome& outcome) const;
    void replaceValues(std::map<std::string, PropertyList> loaded, Outcome& outcome) const;
    void noteWrite(const std::expected<void, NSError>& written, const PendingWrites& batch, Outcome& outcome);
    // Why what is pending is not stored yet, for the line that names it.
    std::string pendingReason() const;
    std::string pendingKeys() const;
    // Schedules one store on the writer queue (made here when first needed) unless one is.
    void scheduleStore(double delay);
    void noteError(const std::string& error, Outcome& outcome) const;
    void noteBadRows(const std::vector<detail::PreferencesRowError>& rows, Outcome& outcome) const;
    // Call with no lock held.
    void finish(Outcome& outcome) const;
    // One attempt to store m_pending, opening the file first when it is closed; false too when
    // another attempt runs and the caller would rather not wait for it. Writes with no lock held.
    enum class StoreAttempt { waitForOthers, unlessAnotherRuns };
    bool storePending(StoreAttempt mode = StoreAttempt::waitForOthers);
    // The attempt itself, with m_storeMutex held; what it found out is left in `outcome`.
    bool attemptStore(Outcome& outcome);
    // Lets go of a connection whose file was removed or replaced (with m_storeMutex held, the
    // connection the caller's); false when the file is still at its path.
    bool dropMovedDatabase(Outcome& outcome);
    // On the writer queue.
    void storeOnWriter();
    static void storeBeforeExit();
    void detach(const std::shared_ptr<detail::PreferencesObserver>& record);

    const std::string m_domain;
    const std::filesystem::path m_folder;

    mutable std::mutex m_mutex;
    mutable std::unique_ptr<detail::PreferencesDatabase> m_database;
    mutable std::map<std::string, PropertyList> m_values;
    // Writes not yet on disk; laid over every reload until a write succeeds.
    mutable PendingWrites m_pending;
    std::uint64_t m_generation = 0; // the last one given to a pending write
    mutable std::int64_t m_dataVersion = 0;
    mutable std::string m_lastError; // logged once until the next success
    mutable std::set<std::string> m_reportedBadRows;
    // The stores of m_pending (under m_mutex): the queue is made at the first set.
    std::shared_ptr<DispatchQueue> m_writer;
    bool m_storeScheduled = false;
    // An attempt is writing through m_database with no lock held: nobody else uses the connection.
    bool m_writing = false;
    double m_retryDelay = 0;
    std::optional<double> m_busySince; // on the installed clock; none while writes succeed
    std::string m_storeFailure;        // why the last attempt failed (opening the file, or writing)
    // Serialises the attempts (the writer queue, synchronize(), the exit): the one holding it may
    // open the file again and writes through m_database.
    std::mutex m_storeMutex;
    std::function<void()> m_writeHook; // under m_mutex

    mutable std::mutex m_observersMutex;
    std::multimap<std::string, std::shared_ptr<detail::PreferencesObserver>> m_observers;
};

} // namespace foundation
