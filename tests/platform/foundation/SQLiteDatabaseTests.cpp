#include "platform/foundation/SQLiteDatabase.h"

#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <thread>

#include "platform/foundation/Clock.h"
#include "support/TempHome.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

std::unique_ptr<SQLiteDatabase> openOrFail(const fs::path& path, const SQLiteOpenOptions& options = {})
{
    auto opened = SQLiteDatabase::open(path, options);
    if (!opened) {
        ADD_FAILURE() << opened.error().localizedDescription();
        return nullptr;
    }
    EXPECT_FALSE(opened->setAside) << opened->setAside->message();
    return std::move(opened->database);
}

std::int64_t rowCount(SQLiteDatabase& db, const std::string& table)
{
    auto count = db.prepare("SELECT count(*) FROM " + table);
    std::int64_t n = -1;
    EXPECT_TRUE(count && count->forEachRow([&](const SQLiteStatement& row) { n = row.integer(0); }));
    return n;
}

TEST(SQLiteDatabaseTests, EveryValueIsBoundAndReadBackWithItsStorageClass)
{
    auto db = openOrFail(testing_support::makeTempDir() / "values.sqlite");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE cells (v)"));
    struct Case {
        const char* name;
        SQLiteValue value;
        const char* storedAs; // SQLite's own typeof()
    } cases[] = {
        {"null", std::monostate {}, "null"},
        {"integer", std::int64_t {-42}, "integer"},
        {"largest integer", std::numeric_limits<std::int64_t>::max(), "integer"},
        {"real", 2.5, "real"},
        {"infinity", std::numeric_limits<double>::infinity(), "real"},
        {"text", std::string("Grüße"), "text"},
        {"text with a zero byte", std::string("a\0b", 3), "text"},
        {"empty text", std::string(), "text"},
        {"blob", Data {0, 1, 255}, "blob"},
        {"empty blob", Data {}, "blob"},
    };
    auto insert = db->prepare("INSERT INTO cells (v) VALUES (?1)", SQLiteStatementUse::kept);
    auto select = db->prepare("SELECT v, typeof(v) FROM cells WHERE rowid = ?1", SQLiteStatementUse::kept);
    ASSERT_TRUE(insert && select);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(insert->bind(1, c.value));
        ASSERT_TRUE(insert->run());
        std::vector<std::pair<SQLiteValue, std::string>> rows;
        ASSERT_TRUE(select->bind(1, db->lastInsertRowID()));
        ASSERT_TRUE(select->forEachRow([&](const SQLiteStatement& row) { rows.emplace_back(row.value(0), row.text(1)); }));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].second, c.storedAs);
        EXPECT_EQ(rows[0].first, c.value);
    }
    // A parameter that is not in the statement is an error that names it.
    auto bad = insert->bind(2, std::int64_t {1});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().domain(), kSQLiteErrorDomain);
    EXPECT_EQ(bad.error().localizedDescription(), "Could not bind parameter 2: column index out of range");
}

TEST(SQLiteDatabaseTests, AFailedTransactionLeavesNothingAndTheNextOneWorks)
{
    auto db = openOrFail(testing_support::makeTempDir() / "transactions.sqlite");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE t (x INTEGER NOT NULL)"));
    auto failed = db->writeTransaction([&]() -> std::expected<void, NSError> {
        if (auto first = db->execute("INSERT INTO t VALUES (1)"); !first)
            return first;
        return db->execute("INSERT INTO t VALUES (NULL)");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), SQLITE_CONSTRAINT_NOTNULL);
    EXPECT_NE(failed.error().localizedDescription().find("NOT NULL constraint failed: t.x"), std::string::npos)
        << failed.error().localizedDescription();
    EXPECT_EQ(rowCount(*db, "t"), 0);

    auto answer = db->writeTransaction([&]() -> std::expected<int, NSError> {
        if (auto inserted = db->execute("INSERT INTO t VALUES (2)"); !inserted)
            return std::unexpected(inserted.error());
        return 7;
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 7);
    EXPECT_EQ(rowCount(*db, "t"), 1);
}

struct DamageCase {
    const char* name;
    std::function<void(const fs::path& file)> make;
    std::function<std::expected<void, NSError>(SQLiteDatabase&)> inspect;
    const char* reason; // part of the logged line
};

TEST(SQLiteDatabaseTests, AnUnusableFileIsSetAsideUnderTheOneNameWithItsWAL)
{
    // The name carries the wall-clock second; the manual clock makes it known, and two set-asides
    // in one second must not overwrite each other.
    Clock::install(std::make_shared<ManualClock>(Date {1'800'000'000.25}));
    auto refuseOther = [](SQLiteDatabase& db) -> std::expected<void, NSError> {
        std::int64_t others = 0;
        auto query = db.prepare("SELECT count(*) FROM sqlite_schema WHERE name = 'other'");
        if (!query)
            return std::unexpected(query.error());
        if (auto read = query->forEachRow([&](const SQLiteStatement& row) { others = row.integer(0); }); !read)
            return read;
        if (others)
            return std::unexpected(SQLiteDatabase::notOurs("it holds another program's table"));
        return {};
    };
    const DamageCase cases[] = {
        {"not a database", [](const fs::path& file) { writeFile(file, std::string(4096, 'x')); }, nullptr, "file is not a database"},
        {"an empty file", [](const fs::path& file) { writeFile(file, ""); }, nullptr, "the file is empty"},
        {"refused by the inspection",
         [](const fs::path& file) {
             sqlite3* raw = nullptr;
             ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE other (x); INSERT INTO other VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(raw);
         },
         refuseOther, "another program's table"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = testing_support::makeTempDir();
        auto file = folder / "store.sqlite";
        auto expectedAside = folder / "store.sqlite.corrupt-20270115T080000Z";
        SQLiteOpenOptions options;
        options.inspect = c.inspect;
        for (int round = 0; round < 2; ++round) {
            c.make(file);
            // Leftovers of the damaged file: they go with it, else the WAL would be replayed into the new file.
            writeFile(file.string() + "-wal", "old wal");
            writeFile(file.string() + "-shm", "old shm");
            std::string original = readFile(file);

            auto opened = SQLiteDatabase::open(file, options);
            ASSERT_TRUE(opened) << opened.error().localizedDescription();
            ASSERT_TRUE(opened->setAside);
            auto aside = round == 0 ? expectedAside : fs::path(expectedAside.string() + "-1");
            EXPECT_EQ(opened->setAside->original, file);
            EXPECT_EQ(opened->setAside->aside, aside);
            auto line = opened->setAside->message();
            EXPECT_NE(line.find(c.reason), std::string::npos) << line;
            EXPECT_NE(line.find("moved it aside to " + aside.string()), std::string::npos) << line;
            EXPECT_EQ(readFile(aside), original);
            EXPECT_EQ(readFile(aside.string() + "-wal"), "old wal");
            // SQLite itself may have rewritten the shared-memory index while it read the file.
            EXPECT_TRUE(fs::exists(aside.string() + "-shm"));

            // The new file is an ordinary database.
            auto& db = *opened->database;
            ASSERT_TRUE(db.execute("CREATE TABLE mine (x); INSERT INTO mine VALUES (1)"));
            EXPECT_EQ(rowCount(db, "mine"), 1);
            opened->database.reset();
            EXPECT_NE(openOrFail(file, options), nullptr); // found good the next time
        }
        EXPECT_TRUE(fs::exists(expectedAside)); // the second one did not overwrite the first
    }
}

TEST(SQLiteDatabaseTests, APathThatCannotBeOpenedIsAnErrorAndIsLeftWhereItIs)
{
    auto folder = testing_support::makeTempDir() / "store.sqlite";
    fs::create_directories(folder);
    auto opened = SQLiteDatabase::open(folder);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().domain(), kSQLiteErrorDomain);
    EXPECT_EQ(opened.error().code() & 0xff, SQLITE_CANTOPEN);
    EXPECT_EQ(opened.error().localizedDescription(), "Could not open the database at " + folder.string() + ": unable to open database file");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()), 1);
}

// The default VFS with its sleep watched: SQLite's busy timeout waits by calling the VFS's sleep, so
// a call to it shows that a connection is waiting for a lock, without guessing at timing.
class SleepWatch {
public:
    SleepWatch()
    {
        s_base = sqlite3_vfs_find(nullptr);
        m_vfs = *s_base;
        m_vfs.zName = "sleep-watch";
        m_vfs.pNext = nullptr;
        m_vfs.xSleep = &SleepWatch::sleep;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~SleepWatch()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_base, 1);
    }
    void forget()
    {
        std::lock_guard lock(s_mutex);
        s_sleeps = 0;
        s_ended = false;
    }
    // Another way the wait ends: the watched work is over (then without having slept, when it
    // never waited).
    void end()
    {
        {
            std::lock_guard lock(s_mutex);
            s_ended = true;
        }
        s_changed.notify_all();
    }
    // True once a sleep was seen; false when the work ended first or the watchdog ran out.
    bool waitForASleep(std::chrono::seconds watchdog)
    {
        std::unique_lock lock(s_mutex);
        s_changed.wait_for(lock, watchdog, [] { return s_sleeps > 0 || s_ended; });
        return s_sleeps > 0;
    }

private:
    static int sleep(sqlite3_vfs*, int microseconds)
    {
        {
            std::lock_guard lock(s_mutex);
            ++s_sleeps;
        }
        s_changed.notify_all();
        return s_base->xSleep(s_base, microseconds);
    }
    sqlite3_vfs m_vfs {};
    static inline sqlite3_vfs* s_base = nullptr;
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline int s_sleeps = 0;
    static inline bool s_ended = false;
};

TEST(SQLiteDatabaseTests, AWriterWaitsForAnotherConnectionsTransactionThenSucceeds)
{
    constexpr auto kWatchdog = std::chrono::seconds(30);
    SleepWatch watch;
    auto path = testing_support::makeTempDir() / "shared.sqlite";
    auto holder = openOrFail(path);
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->execute("CREATE TABLE t (x)"));
    SQLiteOpenOptions patient;
    patient.busyTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(kWatchdog * 2);
    auto waiter = openOrFail(path, patient);
    SQLiteOpenOptions impatient;
    impatient.busyTimeout = std::chrono::milliseconds(0);
    auto refused = openOrFail(path, impatient);
    ASSERT_TRUE(waiter && refused);

    ASSERT_TRUE(holder->execute("BEGIN IMMEDIATE; INSERT INTO t VALUES (1)"));
    // Without a timeout the lock is refused at once, with SQLite's reason.
    auto busy = refused->execute("BEGIN IMMEDIATE");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().code() & 0xff, SQLITE_BUSY);
    EXPECT_EQ(busy.error().localizedDescription(), "Could not run \"BEGIN IMMEDIATE\": database is locked");

    watch.forget();
    auto written = std::async(std::launch::async, [&] {
        auto result = waiter->writeTransaction([&] { return waiter->execute("INSERT INTO t VALUES (2)"); });
        watch.end();
        return result;
    });
    ASSERT_TRUE(watch.waitForASleep(kWatchdog)) << "the second writer never waited for the lock";
    EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    ASSERT_TRUE(holder->execute("COMMIT"));
    ASSERT_EQ(written.wait_for(kWatchdog), std::future_status::ready);
    auto result = written.get();
    EXPECT_TRUE(result) << result.error().localizedDescription();
    EXPECT_EQ(rowCount(*holder, "t"), 2);
}

// A connection goes on writing the file it holds once that file is removed or another is put in
// its place, and each commit reports success: place() tells its owner. Closing it, SQLite leaves
// its WAL and shared memory beside the path, where the next file there would be read with them
// (the WAL replayed into a file it was never part of): the close takes them away when the file
// itself moved, and never touches those of a file still at its resolved name.
TEST(SQLiteDatabaseTests, PlaceTellsAFileRemovedOrReplacedAndTheCloseTakesAwayOnlyItsOwnWAL)
{
    auto makeOther = [](const fs::path& path) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE theirs (v); INSERT INTO theirs VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path& root, const fs::path& file)> act; // file: the resolved path
        SQLiteFilePlace place;
        bool companionsLeft;
    } cases[] = {
        {"left alone", [](const fs::path&, const fs::path&) {}, SQLiteFilePlace::atItsPath, true},
        {"removed", [](const fs::path&, const fs::path& file) { fs::remove(file); }, SQLiteFilePlace::removed, false},
        {"another renamed into its place",
            [&](const fs::path& root, const fs::path& file) {
                makeOther(root / "other.sqlite");
                fs::rename(root / "other.sqlite", file);
            },
            SQLiteFilePlace::replaced, false},
        {"its folder's link leading elsewhere",
            [&](const fs::path& root, const fs::path& file) {
                fs::create_directory(root / "elsewhere");
                makeOther(root / "elsewhere" / file.filename());
                fs::remove(root / "link");
                fs::create_directory_symlink(root / "elsewhere", root / "link");
            },
            SQLiteFilePlace::replaced, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = testing_support::makeTempDir("place");
        fs::create_directory(root / "real");
        fs::create_directory_symlink(root / "real", root / "link");
        const fs::path file = root / "real" / "db.sqlite";
        auto db = openOrFail(root / "link" / "db.sqlite");
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute("CREATE TABLE t (v); INSERT INTO t VALUES (1)"));
        // Another connection on the file, so that SQLite's own close leaves its WAL where it is.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_TRUE(fs::exists(file.string() + "-wal"));
        ASSERT_TRUE(fs::exists(file.string() + "-shm"));

        c.act(root, file);
        EXPECT_EQ(db->place(), c.place);
        EXPECT_TRUE(db->execute("INSERT INTO t VALUES (2)")); // as if nothing had happened
        db.reset();
        EXPECT_EQ(fs::exists(file.string() + "-wal"), c.companionsLeft);
        EXPECT_EQ(fs::exists(file.string() + "-shm"), c.companionsLeft);
        sqlite3_close(other);
        if (c.place == SQLiteFilePlace::replaced) {
            // What is at the path now reads as it was made, none of the old WAL in it.
            auto now = openOrFail(root / "link" / "db.sqlite");
            ASSERT_TRUE(now);
            EXPECT_EQ(rowCount(*now, "theirs"), 1);
        }
    }
}


TEST(SQLiteDatabaseTests, DataVersionMovesOnlyForAnotherConnectionsCommit)
{
    auto path = testing_support::makeTempDir() / "versions.sqlite";
    auto mine = openOrFail(path);
    auto theirs = openOrFail(path);
    ASSERT_TRUE(mine && theirs);
    auto before = mine->dataVersion();
    ASSERT_TRUE(before);
    ASSERT_TRUE(mine->execute("CREATE TABLE t (x)"));
    EXPECT_EQ(mine->dataVersion(), before);
    ASSERT_TRUE(theirs->execute("INSERT INTO t VALUES (1)"));
    auto after = mine->dataVersion();
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *before);
    EXPECT_EQ(mine->dataVersion(), after);
}

} // namespace
} // namespace foundation
