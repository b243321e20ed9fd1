#include "platform/foundation/UserDefaults.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

extern char** environ;

namespace foundation {
namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;
using testing_support::LogCapture;

// A domain of the running test's own: a whole test binary may run in one process, over one home.
std::string testDomain()
{
    return std::string("com.example.preferences-tests.") + testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::vector<std::string> databaseErrors(const LogCapture& capture)
{
    std::vector<std::string> out;
    for (auto& record : capture.records())
        if (record.category == "Database" && record.type == OSLogType::error)
            out.push_back(record.message);
    return out;
}

// Reads the rows of a preferences file with SQLite itself, not with our reader.
std::map<std::string, std::string> rowsOnDisk(const fs::path& path)
{
    std::map<std::string, std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT key, kind FROM preferences", -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW)
                rows[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return rows;
}

void execSql(const fs::path& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// The value of one row as SQLite quotes it ("3", "'text'"); none when the row is missing.
std::optional<std::string> valueOnDisk(const fs::path& path, const std::string& key)
{
    std::optional<std::string> value;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT quote(value) FROM preferences WHERE key = ?1", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW)
                value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
}

// Stores what `defaults` holds and closes its file. A store on the writer queue holds the object
// while it runs: the file is closed when the last of them lets go, which the queue's drain awaits.
void storeAndClose(std::shared_ptr<UserDefaults> defaults)
{
    ASSERT_TRUE(defaults->synchronize());
    auto writer = defaults->writerQueue();
    defaults.reset();
    if (writer)
        ManualRunLoop::drain(*writer);
}

// Another program's connection in a long transaction: it holds the file's write lock until
// released (readers go on, as WAL lets them).
class LockHolder {
public:
    explicit LockHolder(const fs::path& path)
    {
        EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
    }
    ~LockHolder() { release(); }
    void release()
    {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3* m_db = nullptr;
};

// The permission bits, written as chmod takes them ("0600").
std::string modeOf(const fs::path& path)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(fs::status(path).permissions()) & 07777);
    return text;
}

std::vector<fs::path> filesAside(const fs::path& folder)
{
    std::vector<fs::path> out;
    for (auto& entry : fs::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        if (name.starts_with("preferences.sqlite.corrupt-") && !name.ends_with("-wal") && !name.ends_with("-shm"))
            out.push_back(entry.path());
    }
    return out;
}

TEST(UserDefaultsTests, EveryKindSurvivesReopeningWithItsKind)
{
    const std::pair<const char*, PropertyList> values[] = {
        {"true", true},
        {"false", false},
        {"one", 1},
        {"int64 min", std::numeric_limits<long long>::min()},
        {"real", 2.5},
        {"whole real", 3.0},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"empty text", ""},
        {"text", "Grüße \"quoted\"\n"},
        {"data", Data{0, 1, 2, 255}},
        {"empty data", Data{}},
        {"date", Date{1'700'000'000.25}},
        {"array", Array{1, "two", Array{}, Data{9}}},
        {"dictionary", Dictionary{{"a", true}, {"b", Dictionary{{"c", 1.5}}}, {"", Array{Date{0}}}}},
        {"", "the empty key"},
    };
    {
        auto defaults = UserDefaults::openForTesting(testDomain());
        ASSERT_TRUE(defaults->isPersistent());
        for (auto& [key, value] : values)
            defaults->set(key, value);
        defaults->set("removed", 7);
        defaults->removeObject("removed");
        storeAndClose(std::move(defaults));
    }
    auto reopened = UserDefaults::openForTesting(testDomain());
    for (auto& [key, value] : values) {
        SCOPED_TRACE(key);
        auto read = reopened->object(key);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->kind(), value.kind());
        EXPECT_EQ(*read, value);
    }
    EXPECT_FALSE(reopened->object("removed"));

    // One row per key, each with its own kind: a Boolean is not stored as the integer 1.
    auto rows = rowsOnDisk(reopened->databasePath());
    EXPECT_EQ(rows.size(), std::size(values));
    EXPECT_EQ(rows["true"], "boolean");
    EXPECT_EQ(rows["one"], "integer");
    EXPECT_EQ(rows["whole real"], "real");
    EXPECT_FALSE(rows.contains("removed"));
}

TEST(UserDefaultsTests, DomainsLiveInTheirOwnFolders)
{
    auto standard = UserDefaults::standard();
    EXPECT_EQ(standard, UserDefaults::standard());
    EXPECT_EQ(standard->domain(), "com.vantrel.Bivista-Pro");
    EXPECT_EQ(standard->databasePath(), testing_support::testHome() / ".config/com.vantrel.Bivista-Pro/preferences.sqlite");

    auto shared = UserDefaults::suite("group.com.vantrel.apps");
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, *UserDefaults::suite("group.com.vantrel.apps"));
    EXPECT_EQ((*shared)->databasePath(), testing_support::testHome() / ".config/group.com.vantrel.apps/preferences.sqlite");

    (*shared)->set("k", "shared");
    standard->set("k", "standard");
    EXPECT_EQ((*shared)->object("k"), PropertyList("shared"));
    EXPECT_EQ(standard->object("k"), PropertyList("standard"));

    for (const char* bad : {"", ".", "..", "a/b", "../escape"}) {
        SCOPED_TRACE(bad);
        auto suite = UserDefaults::suite(bad);
        ASSERT_FALSE(suite);
        EXPECT_NE(suite.error().localizedDescription().find("not a valid"), std::string::npos);
    }
}

TEST(UserDefaultsTests, AWriteThroughAnotherConnectionIsSeenAndAnnouncedAtTheNextRead)
{
    auto mine = UserDefaults::openForTesting(testDomain());
    auto theirs = UserDefaults::openForTesting(testDomain());
    mine->set("untouched", 1);
    mine->set("watched", 1);
    ASSERT_TRUE(mine->synchronize());
    EXPECT_EQ(theirs->object("watched"), PropertyList(1));

    std::vector<std::pair<std::string, std::optional<PropertyList>>> seen;
    auto watched = mine->addObserver("watched", [&](const auto& v) { seen.emplace_back("watched", v); });
    auto untouched = mine->addObserver("untouched", [&](const auto& v) { seen.emplace_back("untouched", v); });
    auto added = mine->addObserver("added", [&](const auto& v) { seen.emplace_back("added", v); });

    theirs->set("watched", 2);
    theirs->set("added", "new");
    theirs->set("untouched", 1); // rewritten with the same value: not a change
    ASSERT_TRUE(theirs->synchronize());
    EXPECT_TRUE(seen.empty());   // nothing is announced before this side reads

    EXPECT_EQ(mine->object("watched"), PropertyList(2));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "added");
    EXPECT_EQ(seen[0].second, PropertyList("new"));
    EXPECT_EQ(seen[1].first, "watched");
    EXPECT_EQ(seen[1].second, PropertyList(2));

    theirs->removeObject("watched");
    ASSERT_TRUE(theirs->synchronize());
    EXPECT_FALSE(mine->object("watched"));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].second, std::nullopt);
}

TEST(UserDefaultsTests, ObserversRunOnTheWritersThreadInOrderUntilCancelled)
{
    auto defaults = UserDefaults::openForTesting(testDomain());
    std::vector<std::string> calls;
    std::thread::id callbackThread;
    auto first = defaults->addObserver("key", [&](const auto& v) {
        callbackThread = std::this_thread::get_id();
        calls.push_back("first " + describe(v.value_or("none")));
    });
    UserDefaults::ObservationToken second;
    second = defaults->addObserver("key", [&](const auto&) {
        calls.push_back("second");
        second.cancel(); // removing itself while being called
    });
    auto other = defaults->addObserver("other key", [&](const auto&) { calls.push_back("other"); });

    std::thread writer([&] { defaults->set("key", 5); });
    auto writerId = writer.get_id();
    writer.join();
    EXPECT_EQ(callbackThread, writerId);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 5", "second"}));
    EXPECT_FALSE(second.isActive());

    calls.clear();
    first.cancel();
    defaults->removeObject("key");
    { auto dropped = std::move(other); }
    defaults->set("other key", 1);
    EXPECT_TRUE(calls.empty());
}

TEST(UserDefaultsTests, ThreadsWritingAtOnceLoseNothing)
{
    auto defaults = UserDefaults::openForTesting(testDomain());
    constexpr int kThreads = 4, kKeys = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kKeys; ++i) {
                defaults->set(std::to_string(t) + "-" + std::to_string(i), i);
                (void)defaults->object(std::to_string((t + 1) % kThreads) + "-" + std::to_string(i));
            }
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(rowsOnDisk(defaults->databasePath()).size(), std::size_t{kThreads * kKeys});
}

// A set wrote and synced the file on the caller's thread (an fsync that takes seconds on a busy
// disk) while holding the domain's mutex, so every read and set on any thread waited for the disk
// too. A set now hands the write to the writer queue and returns; while that write is held inside
// its transaction, reads and sets on other threads go on, and what they set is stored after it.
thread_local bool t_setter = false; // a thread of the test's own, not the writer's

TEST(UserDefaultsTests, ASetReturnsAndReadsGoOnWhileTheWriterIsHeldInsideItsWrite)
{
    ManualRunLoop loop;
    auto defaults = UserDefaults::openForTesting(testDomain());
    const auto path = defaults->databasePath();
    t_setter = true;
    std::atomic<bool> wroteOnACaller {false};
    std::atomic<int> writes {0};
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    defaults->setWriteHookForTesting([&] {
        if (t_setter) {
            wroteOnACaller = true;
            return;
        }
        if (writes++ == 0) {
            entered.set_value();
            released.wait();
        }
    });

    defaults->set("a", 1);
    ASSERT_FALSE(wroteOnACaller) << "the set wrote the file on its caller's thread";
    entered.get_future().wait(); // the writer is inside its transaction, the write lock held
    EXPECT_EQ(defaults->object("a"), PropertyList(1));
    defaults->set("a", 2);
    std::optional<PropertyList> readElsewhere;
    std::thread elsewhere([&] {
        t_setter = true;
        readElsewhere = defaults->object("a");
        defaults->set("b", 3);
        defaults->setURL("c", URL::fileURL("/tmp/c"));
    });
    elsewhere.join();
    EXPECT_EQ(readElsewhere, PropertyList(2));
    EXPECT_EQ(defaults->object("b"), PropertyList(3));
    EXPECT_EQ(valueOnDisk(path, "a"), std::nullopt); // nothing committed while the write is held

    release.set_value();
    ManualRunLoop::drain(*defaults->writerQueue());
    EXPECT_FALSE(wroteOnACaller);
    EXPECT_EQ(writes.load(), 2); // the first write, then one for everything set meanwhile
    EXPECT_EQ(valueOnDisk(path, "a"), "2");
    EXPECT_EQ(valueOnDisk(path, "b"), "3");
    EXPECT_EQ(UserDefaults::openForTesting(testDomain())->url("c"), URL::fileURL("/tmp/c"));
}

// A set waited out the busy timeout (5 s) while another program held the write lock, and every
// read of the domain waited behind it; the value that failed was written only with some later set.
// Now a set returns at once, reads see it, and the writer queue stores the latest value of every
// key once the lock frees. A lock held for long is logged once, not at every retry.
TEST(UserDefaultsTests, SetsWhileAnotherConnectionHoldsTheLockAreStoredInOrderOnceItFrees)
{
    ManualRunLoop loop;
    auto defaults = UserDefaults::openForTesting(testDomain());
    const auto path = defaults->databasePath();
    defaults->set("kept", 1);
    defaults->set("removed", 1);
    ASSERT_TRUE(defaults->synchronize());
    std::vector<std::optional<PropertyList>> seen;
    auto token = defaults->addObserver("counter", [&](const auto& value) { seen.push_back(value); });

    auto capture = LogCapture::install();
    LockHolder holder(path);
    for (int i = 1; i <= 3; ++i)
        defaults->set("counter", i);
    defaults->removeObject("removed");
    EXPECT_EQ(defaults->object("counter"), PropertyList(3));
    EXPECT_FALSE(defaults->object("removed"));
    EXPECT_EQ(seen, (std::vector<std::optional<PropertyList>>{PropertyList(1), PropertyList(2), PropertyList(3)}));

    auto writer = defaults->writerQueue();
    ASSERT_TRUE(writer);
    for (int second = 0; second < 30; ++second) {
        loop.advance(1.0);
        ManualRunLoop::drain(*writer);
    }
    EXPECT_EQ(valueOnDisk(path, "counter"), std::nullopt);
    EXPECT_EQ(valueOnDisk(path, "removed"), "1");

    holder.release();
    loop.advance(1.0);
    ManualRunLoop::drain(*writer);
    capture->uninstall();
    EXPECT_EQ(valueOnDisk(path, "counter"), "3");
    EXPECT_EQ(valueOnDisk(path, "removed"), std::nullopt);
    EXPECT_EQ(valueOnDisk(path, "kept"), "1");
    EXPECT_EQ(UserDefaults::openForTesting(testDomain())->object("counter"), PropertyList(3));
    auto errors = databaseErrors(*capture);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("database is locked"), std::string::npos) << errors[0];

    // Stored: nothing is retried any more, and the next set is stored at once, with no delay.
    loop.advance(5.0);
    ManualRunLoop::drain(*writer);
    defaults->set("counter", 4);
    ManualRunLoop::drain(*writer);
    EXPECT_EQ(valueOnDisk(path, "counter"), "4");
}

// A value not equal to itself (a NaN, alone or deep in an array or a dictionary) never left the
// pending list: a write was taken as finished only when the value it stored == the one pending, so
// the writer committed it again every 10 ms for the life of the process. A write is finished by the
// store that wrote it, whatever its value.
TEST(UserDefaultsTests, AValueNotEqualToItselfIsStoredOnceAndLeavesNothingPending)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        PropertyList value;
        std::function<bool(const PropertyList&)> readsBack;
    } cases[] = {
        {"a real", nan, [](const PropertyList& v) { return v.real() && std::isnan(*v.real()); }},
        {"a date", Date{nan}, [](const PropertyList& v) { return v.date() && std::isnan(v.date()->timeIntervalSince1970); }},
        {"in an array", Array{1, nan},
            [](const PropertyList& v) { return v.array() && v.array()->size() == 2 && std::isnan(*(*v.array())[1].real()); }},
        {"in a dictionary", Dictionary{{"x", Array{nan}}},
            [](const PropertyList& v) { return v.dictionary() && std::isnan(*(*v.dictionary()->at("x").array())[0].real()); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string domain = testDomain() + "-" + std::to_string(n++);
        ManualRunLoop loop;
        auto defaults = UserDefaults::openForTesting(domain);
        std::atomic<int> commits {0};
        defaults->setWriteHookForTesting([&] { ++commits; });
        defaults->set("odd", c.value);
        defaults->set("plain", 1);
        auto writer = defaults->writerQueue();
        ManualRunLoop::drain(*writer);
        EXPECT_EQ(commits.load(), 1);
        // Idle for a while: no store is scheduled any more.
        for (int step = 0; step < 30; ++step) {
            loop.advance(0.1);
            ManualRunLoop::drain(*writer);
        }
        EXPECT_EQ(commits.load(), 1) << "the writer went on committing a value already stored";
        EXPECT_TRUE(defaults->synchronize(std::chrono::milliseconds(0))) << "something is still pending";
        auto read = UserDefaults::openForTesting(domain)->object("odd");
        ASSERT_TRUE(read);
        EXPECT_TRUE(c.readsBack(*read));
        defaults->setWriteHookForTesting({});
    }
}

// The preferences file, or its folder, removed while the program ran (a cleaner, a user starting
// afresh): every later write went into the removed file and reported success, and all of it was
// gone at the next start. The next store finds the file gone, makes it again as a start does
// (0600, in a folder of 0700 when the folder went too) and writes everything the domain holds, not
// only what was pending, with one line in the log. A file another program put in its place is read,
// and this side's changes are written on top of it, as any store writes them.
TEST(UserDefaultsTests, AFileRemovedOrReplacedWhileOpenIsMadeAgainWithWhatMemoryHolds)
{
    const fs::path elsewhere = testing_support::makeTempDir("replacement");
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> act;
        bool replaced; // another file stands at the path: its rows are read, ours go on top
    } cases[] = {
        {"the file removed", [](const fs::path& file) { fs::remove(file); }, false},
        {"the file, its WAL and shared memory removed",
            [](const fs::path& file) {
                for (const char* suffix : {"", "-wal", "-shm"})
                    fs::remove(file.string() + suffix);
            },
            false},
        {"the folder removed", [](const fs::path& file) { fs::remove_all(file.parent_path()); }, false},
        {"another file renamed into its place",
            [&](const fs::path& file) {
                const fs::path theirs = elsewhere / "theirs.sqlite";
                execSql(theirs, "CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value);"
                                "INSERT INTO preferences VALUES ('a', 'integer', 7), ('theirs', 'integer', 9)");
                fs::rename(theirs, file);
            },
            true},
    };
    const mode_t umaskBefore = ::umask(022);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string domain = testDomain() + "-" + std::to_string(n++);
        ManualRunLoop loop;
        auto defaults = UserDefaults::openForTesting(domain);
        const auto file = defaults->databasePath();
        defaults->set("a", 1);
        defaults->set("b", "two");
        defaults->set("gone", 3);
        ASSERT_TRUE(defaults->synchronize());
        c.act(file);

        auto capture = LogCapture::install();
        defaults->set("c", 3);
        defaults->removeObject("gone");
        ManualRunLoop::drain(*defaults->writerQueue());
        capture->uninstall();
        EXPECT_TRUE(defaults->synchronize(std::chrono::milliseconds(0))) << "something is still pending";

        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(modeOf(file), "0600");
        EXPECT_EQ(modeOf(file.parent_path()), "0700");
        const auto errors = databaseErrors(*capture);
        ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors[0]);
        EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.replaced ? "replaced" : "removed"), std::string::npos) << errors[0];

        // Read back by SQLite itself and by a fresh start.
        auto rows = rowsOnDisk(file);
        EXPECT_EQ(rows["c"], "integer");
        EXPECT_FALSE(rows.contains("gone"));
        auto reopened = UserDefaults::openForTesting(domain);
        EXPECT_EQ(reopened->object("c"), PropertyList(3));
        EXPECT_FALSE(reopened->object("gone"));
        if (c.replaced) {
            EXPECT_EQ(rows.size(), 3u);
            EXPECT_EQ(reopened->object("a"), PropertyList(7));
            EXPECT_EQ(reopened->object("theirs"), PropertyList(9));
            EXPECT_EQ(defaults->object("a"), PropertyList(7)); // this side reads theirs too
        } else {
            EXPECT_EQ(rows.size(), 3u);
            EXPECT_EQ(reopened->object("a"), PropertyList(1));
            EXPECT_EQ(reopened->object("b"), PropertyList("two"));
        }
        EXPECT_TRUE(filesAside(file.parent_path()).empty());
    }
    ::umask(umaskBefore);
}

// An object closed with changes it could not store names them with the reason. Its file removed
// and the folder's name taken by a plain file, the changes went into the removed file and the
// close said nothing; with the file closed (it could not be opened) it said nothing either.
TEST(UserDefaultsTests, WhatTheCloseCannotStoreIsNamedWithTheReason)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> act; // after "a" is stored
        const char* reason;
    } cases[] = {
        {"the folder's name taken by a file",
            [](const fs::path& file) {
                fs::remove_all(file.parent_path());
                writeFile(file.parent_path(), "a file where the folder was");
            },
            "Could not create the preferences folder"},
        {"the lock held by another program", [](const fs::path&) {}, "database is locked"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string domain = testDomain() + "-" + std::to_string(n++);
        ManualRunLoop loop; // the writer's retries wait for the test
        auto defaults = UserDefaults::openForTesting(domain);
        const auto file = defaults->databasePath();
        defaults->set("a", 1);
        ASSERT_TRUE(defaults->synchronize());
        std::optional<LockHolder> holder;
        if (std::string(c.reason) == "database is locked")
            holder.emplace(file);
        auto capture = LogCapture::install();
        c.act(file);
        defaults->set("b", 2);
        ManualRunLoop::drain(*defaults->writerQueue());
        defaults.reset();
        capture->uninstall();
        std::string closing;
        for (auto& error : databaseErrors(*capture))
            if (error.find("before they were closed") != std::string::npos)
                closing = error;
        EXPECT_NE(closing.find("Preferences not stored in " + file.string()), std::string::npos) << closing;
        EXPECT_NE(closing.find(c.reason), std::string::npos) << closing;
        EXPECT_NE(closing.find("\"b\""), std::string::npos) << closing;
    }
}

// Starts the helper program with pipes on its standard input and output (and its standard error
// in `errors`, when named).
class Writer {
public:
    explicit Writer(const std::vector<std::string>& arguments, const fs::path& errors = {})
    {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "preferences_writer").string();
        std::vector<std::string> texts = {program};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (auto& text : texts)
            args.push_back(text.data());
        args.push_back(nullptr);
        m_spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, args.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        m_output = fdopen(out[0], "r");
    }
    ~Writer()
    {
        if (m_input >= 0)
            close(m_input);
        if (m_output)
            fclose(m_output);
        if (m_spawned && m_status < 0)
            waitpid(m_pid, &m_status, 0);
    }

    bool spawned() const { return m_spawned; }
    void send(const char* line) { ASSERT_EQ(write(m_input, line, strlen(line)), static_cast<ssize_t>(strlen(line))); }
    std::string receive()
    {
        char buf[128] = {};
        if (!m_output || !fgets(buf, sizeof buf, m_output))
            return "(no answer)";
        std::string line = buf;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    int exitCode()
    {
        if (m_status < 0)
            waitpid(m_pid, &m_status, 0);
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    bool m_spawned = false;
    int m_status = -1;
    int m_input = -1;
    FILE* m_output = nullptr;
};

TEST(UserDefaultsTests, TwoProcessesWritingDifferentKeysAtOnceLoseNoWriteAndSeeEachOther)
{
    constexpr int kCount = 150;
    const std::string suite = "group.com.example.two-writers"; // not the suite another test writes to
    Writer a({suite, "a", std::to_string(kCount), "b"});
    Writer b({suite, "b", std::to_string(kCount), "a"});
    ASSERT_TRUE(a.spawned() && b.spawned());
    // Both are released together, so their writes interleave.
    a.send("go\n");
    b.send("go\n");
    ASSERT_EQ(a.receive(), "written");
    ASSERT_EQ(b.receive(), "written");
    a.send("check\n");
    b.send("check\n");
    EXPECT_EQ(a.receive(), "missing 0");
    EXPECT_EQ(b.receive(), "missing 0");
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);

    // Both ended without closing their databases or running their exit handlers; every write
    // that each had stored before it said so is there.
    auto rows = rowsOnDisk(Paths::preferencesFolder(suite) / "preferences.sqlite");
    EXPECT_EQ(rows.size(), std::size_t{2 * kCount});
    auto reopened = UserDefaults::openForTesting(suite);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(reopened->object("a-" + std::to_string(i)), PropertyList(i));
        EXPECT_EQ(reopened->object("b-" + std::to_string(i)), PropertyList(i));
    }
}

// Real time: while another connection held the write lock, a set took the busy timeout (5 s), and
// so did a read on another thread, waiting behind it. Each takes next to nothing now (about a
// millisecond on a quiet machine).
TEST(UserDefaultsE2ETests, ASetAndAReadWhileTheLockIsHeldTakeNoTime)
{
    auto defaults = UserDefaults::openForTesting(testDomain());
    defaults->set("a", 0);
    ASSERT_TRUE(defaults->synchronize());
    using Clock = std::chrono::steady_clock;
    constexpr auto kBound = std::chrono::seconds(1);
    {
        LockHolder holder(defaults->databasePath());
        std::atomic<bool> setting {false};
        Clock::duration readTook {};
        std::thread reader([&] {
            while (!setting.load()) {
            }
            const auto start = Clock::now();
            for (int i = 0; i < 20; ++i)
                (void)defaults->object("a");
            readTook = Clock::now() - start;
        });
        const auto start = Clock::now();
        setting = true;
        for (int i = 1; i <= 20; ++i)
            defaults->set("a", i);
        const auto setTook = Clock::now() - start;
        reader.join();
        EXPECT_LT(setTook, kBound);
        EXPECT_LT(readTook, kBound);
        EXPECT_EQ(defaults->object("a"), PropertyList(20));
        EXPECT_FALSE(defaults->synchronize(std::chrono::milliseconds(50)));
    }
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(valueOnDisk(defaults->databasePath(), "a"), "20");
}

// What a program set while another held the file until the program ended was lost without a
// word. At its end the program tries for up to 2 s more and names what it still could not store,
// with the reason; a lock freed before the end leaves nothing to name. A value not equal to itself
// was never taken as stored: the end spent its 2 s committing it again and again, then named it as
// not stored because "the file could not be opened". A file whose folder's name another file took
// had the end write into the removed file and say nothing.
TEST(UserDefaultsE2ETests, WhatTheLockKeepsFromTheFileUntilTheEndIsNamedOnStandardError)
{
    enum class End { lockFreed, lockHeld, folderTaken };
    struct Case {
        const char* name;
        const char* value; // an integer, or "nan"
        End end;
        const char* reason; // the reason the end names; none: nothing is named
        std::optional<std::string> stored; // the value on disk after the end, as SQLite quotes it
    } cases[] = {
        {"freed before the end", "42", End::lockFreed, nullptr, "42"},
        {"held past the end", "42", End::lockHeld, "database is locked", std::nullopt},
        {"a value not equal to itself", "nan", End::lockFreed, nullptr, "NULL"}, // SQLite keeps a NaN as NULL
        {"the folder's name taken by a file", "42", End::folderTaken, "Could not create the preferences folder", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string suite = "group.com.example.exit-" + std::to_string(n++);
        const auto folder = Paths::preferencesFolder(suite);
        const auto path = folder / "preferences.sqlite";
        {
            auto earlier = UserDefaults::openForTesting(suite);
            earlier->set("earlier", 1);
            storeAndClose(std::move(earlier));
        }
        const fs::path errors = testing_support::makeTempDir("writer-errors") / "stderr";
        LockHolder holder(path);
        Writer writer({suite, "--set", "answer", c.value}, errors);
        ASSERT_TRUE(writer.spawned());
        ASSERT_EQ(writer.receive(), std::string("set ") + c.value);
        if (c.end == End::folderTaken) {
            fs::remove_all(folder);
            writeFile(folder, "a file where the folder was");
        }
        if (c.end != End::lockHeld)
            holder.release();
        const auto start = std::chrono::steady_clock::now();
        writer.send("end\n");
        EXPECT_EQ(writer.exitCode(), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        holder.release();
        const std::string said = readFile(errors);
        if (c.reason) {
            const auto line = said.find("Preferences not stored in " + path.string() + " before the program ended (");
            ASSERT_NE(line, std::string::npos) << said;
            EXPECT_NE(said.find(c.reason, line), std::string::npos) << said;
            EXPECT_NE(said.find("\"answer\""), std::string::npos) << said;
            EXPECT_EQ(said.find("could not be opened)"), std::string::npos) << said;
            // It tries for 2 s, no more: a lock that stays does not hold the end up.
            EXPECT_LT(took, std::chrono::seconds(20));
        } else {
            EXPECT_EQ(said.find("not stored"), std::string::npos) << said;
        }
        EXPECT_EQ(valueOnDisk(path, "answer"), c.stored);
        if (c.end != End::folderTaken) {
            EXPECT_EQ(valueOnDisk(path, "earlier"), "1");
        }
    }
}

struct CorruptCase {
    const char* name;
    std::function<void(const fs::path& file)> damage;
};

TEST(UserDefaultsTests, AnUnreadableFileIsSetAsideAndTheDomainStartsFromDefaults)
{
    const CorruptCase cases[] = {
        {"not a database", [](const fs::path& file) { writeFile(file, std::string(4096, 'x')); }},
        {"an empty file", [](const fs::path& file) { writeFile(file, ""); }},
        {"a table of another shape", [](const fs::path& file) { execSql(file, "CREATE TABLE preferences (name TEXT)"); }},
        {"damaged pages",
         [](const fs::path& file) {
             execSql(file, "PRAGMA journal_mode=DELETE; CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value);"
                           "INSERT INTO preferences VALUES ('a','text',hex(randomblob(3000))),('b','text',hex(randomblob(3000)));");
             auto bytes = readFile(file);
             ASSERT_GT(bytes.size(), 8192u);
             for (std::size_t i = 4096; i < 8192; ++i)
                 bytes[i] = static_cast<char>(0xA5);
             writeFile(file, bytes);
         }},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string domain = "corrupt-" + std::to_string(n++);
        auto folder = Paths::preferencesFolder(domain);
        fs::create_directories(folder);
        auto file = folder / "preferences.sqlite";
        c.damage(file);
        std::string original = readFile(file);

        auto capture = LogCapture::install();
        auto defaults = UserDefaults::openForTesting(domain);
        capture->uninstall();

        EXPECT_TRUE(defaults->isPersistent());
        EXPECT_FALSE(defaults->object("a"));
        auto aside = filesAside(folder);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(readFile(aside[0]) == original); // kept as it was, not discarded
        auto errors = databaseErrors(*capture);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("moved it aside to " + aside[0].string()), std::string::npos) << errors[0];
        EXPECT_EQ(errors[0].find('\n'), std::string::npos) << errors[0]; // one line, whatever SQLite reported

        // The fresh file works and keeps what is written next.
        defaults->set("after", true);
        ASSERT_TRUE(defaults->synchronize());
        EXPECT_EQ(UserDefaults::openForTesting(domain)->object("after"), PropertyList(true));
        EXPECT_EQ(filesAside(folder).size(), 1u);
    }
}

// A link in place of the file had our keys written into whatever database it pointed to; a link
// in place of its WAL or shared-memory file left the domain unable to open its file at all; a valid
// file of hundreds of megabytes was read whole into memory at every start. Each is now set aside
// (the link itself, never what it points to) and the domain starts empty and works on a new file.
TEST(UserDefaultsTests, ALinkInPlaceOfTheFileOrItsCompanionsAndAnOversizedFileAreSetAside)
{
    const fs::path elsewhere = testing_support::makeTempDir("elsewhere");
    // Another program's database, a preferences table and all, and another program's plain file.
    const fs::path otherDatabase = elsewhere / "other.sqlite";
    execSql(otherDatabase, "CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value);"
                           "INSERT INTO preferences VALUES ('a', 'integer', 7)");
    const fs::path otherFile = elsewhere / "notes.txt";
    writeFile(otherFile, "another program's notes");
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> make; // on a domain whose file holds "a" = 1
        const char* reason;
    } cases[] = {
        {"the file is a link to another database",
            [&](const fs::path& file) {
                fs::remove(file);
                fs::create_symlink(otherDatabase, file);
            },
            "preferences.sqlite is a symbolic link"},
        {"its WAL is a link", [&](const fs::path& file) { fs::create_symlink(otherFile, file.string() + "-wal"); },
            "preferences.sqlite-wal is a symbolic link"},
        {"its shared-memory file is a link", [&](const fs::path& file) { fs::create_symlink(otherFile, file.string() + "-shm"); },
            "preferences.sqlite-shm is a symbolic link"},
        {"a file larger than 64 MiB",
            [&](const fs::path& file) {
                execSql(file, "INSERT INTO preferences VALUES ('padding', 'data', zeroblob(64 * 1024 * 1024))");
                ASSERT_GT(fs::file_size(file), 64u << 20);
            },
            "more than the 67108864 it may"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string domain = "linked-" + std::to_string(n++);
        {
            auto first = UserDefaults::openForTesting(domain);
            first->set("a", 1);
            storeAndClose(std::move(first)); // closed again: no WAL or shared memory left
        }
        const auto folder = Paths::preferencesFolder(domain);
        const auto file = folder / "preferences.sqlite";
        c.make(file);
        const std::string otherBefore = readFile(otherDatabase), notesBefore = readFile(otherFile);

        auto capture = LogCapture::install();
        auto defaults = UserDefaults::openForTesting(domain);
        capture->uninstall();
        EXPECT_TRUE(defaults->isPersistent());
        EXPECT_FALSE(defaults->object("a"));
        defaults->set("after", true);
        ASSERT_TRUE(defaults->synchronize());
        EXPECT_EQ(UserDefaults::openForTesting(domain)->object("after"), PropertyList(true));

        // Set aside under the one name, and logged with the reason.
        const auto aside = filesAside(folder);
        ASSERT_EQ(aside.size(), 1u);
        const auto errors = databaseErrors(*capture);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("moved it aside to " + aside[0].string()), std::string::npos) << errors[0];
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_FALSE(fs::is_symlink(file.string() + "-wal"));
        EXPECT_FALSE(fs::is_symlink(file.string() + "-shm"));
        // What the links point to is as it was.
        EXPECT_TRUE(readFile(otherDatabase) == otherBefore);
        EXPECT_EQ(readFile(otherFile), notesBefore);
        EXPECT_FALSE(fs::exists(otherDatabase.string() + "-wal"));
    }
}

// The database, its WAL and its shared memory were made 0644, readable by every user wherever the
// folder was not private (a ~/.config/<domain> the user had made 0755). Each is the user's alone
// now, whatever the folder; the folder keeps its mode. A file of ours found readable by others (a
// build before this one made it) is made private, the three of them, and keeps its rows.
TEST(UserDefaultsTests, TheFilesAreTheUsersAloneInAFolderOthersMayRead)
{
    const mode_t umaskBefore = ::umask(022);
    struct Case {
        const char* name;
        bool foundOpen; // a file of 0644 found with its WAL and shared memory, another connection on it
    } cases[] = {{"made now", false}, {"found readable by others", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string domain = testDomain() + "-" + std::to_string(n++);
        const auto folder = Paths::preferencesFolder(domain);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        const auto file = folder / "preferences.sqlite";
        sqlite3* other = nullptr;
        if (c.foundOpen) {
            execSql(file, "PRAGMA journal_mode=WAL; CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value);"
                          "INSERT INTO preferences VALUES ('a', 'integer', 7)");
            ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM preferences", nullptr, nullptr, nullptr), SQLITE_OK);
            for (const char* suffix : {"", "-wal", "-shm"}) {
                ASSERT_EQ(modeOf(file.string() + suffix), "0644") << suffix;
            }
        }
        auto defaults = UserDefaults::openForTesting(domain);
        defaults->set("b", 2);
        ASSERT_TRUE(defaults->synchronize());
        ASSERT_TRUE(defaults->isPersistent());
        if (c.foundOpen) {
            EXPECT_EQ(defaults->object("a"), PropertyList(7));
        }
        for (const char* suffix : {"", "-wal", "-shm"}) {
            EXPECT_EQ(modeOf(file.string() + suffix), "0600") << suffix;
        }
        EXPECT_EQ(modeOf(folder), "0755") << "the user's folder keeps its mode";
        sqlite3_close(other);
    }
    // A folder it makes is private.
    const auto made = Paths::preferencesFolder(testDomain() + "-made");
    UserDefaults::openForTesting(testDomain() + "-made")->set("a", 1);
    EXPECT_EQ(modeOf(made), "0700");
    ::umask(umaskBefore);
}

// Only the file's own name is held to not being a link: a preferences folder reached through one
// (a linked ~/.config) is used as it is.
TEST(UserDefaultsTests, AFolderReachedThroughALinkIsUsedAsItIs)
{
    const fs::path real = testing_support::makeTempDir("real-folder");
    fs::create_directories(Paths::configHome());
    fs::create_directory_symlink(real, Paths::preferencesFolder(testDomain()));
    auto capture = LogCapture::install();
    auto defaults = UserDefaults::openForTesting(testDomain());
    defaults->set("a", 1);
    ASSERT_TRUE(defaults->synchronize());
    capture->uninstall();
    EXPECT_TRUE(defaults->isPersistent());
    EXPECT_TRUE(databaseErrors(*capture).empty());
    EXPECT_EQ(rowsOnDisk(real / "preferences.sqlite")["a"], "integer");
}

TEST(UserDefaultsTests, AnUnreadableRowReadsAsAbsentAndStaysInTheFile)
{
    auto defaults = UserDefaults::openForTesting(testDomain());
    defaults->set("good", 1);
    ASSERT_TRUE(defaults->synchronize());
    execSql(defaults->databasePath(),
            "INSERT INTO preferences VALUES ('future kind', 'colour', 'red'), ('bad boolean', 'boolean', 7),"
            "('bad array', 'array', x'01070000')");
    auto capture = LogCapture::install();
    EXPECT_FALSE(defaults->object("future kind"));
    EXPECT_FALSE(defaults->object("bad boolean"));
    EXPECT_FALSE(defaults->object("bad array"));
    EXPECT_EQ(defaults->object("good"), PropertyList(1));
    capture->uninstall();
    EXPECT_EQ(databaseErrors(*capture).size(), 3u); // once per row, not once per read

    defaults->set("good", 2);
    ASSERT_TRUE(defaults->synchronize());
    auto rows = rowsOnDisk(defaults->databasePath());
    EXPECT_EQ(rows["future kind"], "colour");
    EXPECT_EQ(rows.size(), 4u);
}

TEST(UserDefaultsTests, AFolderThatCannotBeCreatedLeavesTheDomainWorkingInMemory)
{
    fs::create_directories(Paths::configHome());
    writeFile(Paths::preferencesFolder(testDomain()), "a file where the folder should be");
    ManualRunLoop loop; // the writer's retries wait for the test
    auto capture = LogCapture::install();
    auto defaults = UserDefaults::openForTesting(testDomain());
    defaults->set("a", 1);
    defaults->set("b", 2);
    ManualRunLoop::drain(*defaults->writerQueue());
    capture->uninstall();
    EXPECT_FALSE(defaults->isPersistent());
    EXPECT_EQ(defaults->object("a"), PropertyList(1));
    // Logged once, not once per write.
    auto errors = databaseErrors(*capture);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("keeping preferences in memory"), std::string::npos) << errors[0];

    // Once the folder can be made, the writer opens the file and saves everything kept so far.
    fs::remove(Paths::preferencesFolder(testDomain()));
    defaults->set("c", 3);
    loop.advance(1.0); // the writer's next try
    ManualRunLoop::drain(*defaults->writerQueue());
    EXPECT_TRUE(defaults->isPersistent());
    EXPECT_TRUE(defaults->synchronize(std::chrono::milliseconds(0))); // nothing left waiting
    auto reopened = UserDefaults::openForTesting(testDomain());
    EXPECT_EQ(reopened->object("a"), PropertyList(1));
    EXPECT_EQ(reopened->object("b"), PropertyList(2));
    EXPECT_EQ(reopened->object("c"), PropertyList(3));
}

TEST(UserDefaultsTests, URLsRoundTripAndTextsReadAsFileURLs)
{
    auto defaults = UserDefaults::openForTesting(testDomain());
    auto url = URL::parse("https://example.com/a?b=c#d");
    ASSERT_TRUE(url);
    defaults->setURL("url", url);
    EXPECT_EQ(defaults->url("url"), url);
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(UserDefaults::openForTesting(testDomain())->url("url"), url);

    defaults->set("path", "/tmp/a b");
    EXPECT_EQ(defaults->url("path")->absoluteString(), "file:///tmp/a%20b");
    defaults->set("home", "~/x");
    EXPECT_EQ(defaults->url("home"), URL::fileURL(Paths::home() / "x"));

    for (const char* key : {"empty", "data", "number", "absent"}) {
        SCOPED_TRACE(key);
        if (std::string(key) == "empty")
            defaults->set(key, "");
        if (std::string(key) == "data")
            defaults->set(key, Data{1, 2, 3});
        if (std::string(key) == "number")
            defaults->set(key, 1);
        EXPECT_FALSE(defaults->url(key));
    }
    defaults->setURL("url", std::nullopt);
    EXPECT_FALSE(defaults->object("url"));
}

} // namespace
} // namespace foundation
