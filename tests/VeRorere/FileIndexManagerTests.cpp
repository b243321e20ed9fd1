#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "VeRorere/FileIndexManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "support/StoredPreference.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using verorere::FileIndexManager;
namespace fs = std::filesystem;

namespace {

const char* kKey = "FileIndexManager.lastIndex";

fs::path tempDir() { return FileIndexManager::temporaryDirectory().value(); }

void store(foundation::PropertyList value) { foundation::UserDefaults::standard()->set(kKey, value); }

std::optional<std::int64_t> stored()
{
    auto value = foundation::UserDefaults::standard()->object(kKey);
    return value ? value->integer() : std::nullopt;
}

// The number in the preferences file itself, read with SQLite.
std::optional<std::int64_t> storedOnDisk()
{
    return testing_support::storedPreferenceInteger(foundation::UserDefaults::standard()->databasePath(), kKey);
}

std::vector<std::string> names(const std::vector<foundation::URL>& urls)
{
    std::vector<std::string> out;
    for (const auto& url : urls)
        out.push_back(std::filesystem::path(url.path()).filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Each test starts with an empty private folder and nothing stored, also when the tests share one
// process.
class FileIndexManagerTests : public testing::Test {
protected:
    void SetUp() override
    {
        fs::path folder = foundation::Paths::stateHome() / foundation::Paths::kBundleIdentifier / "recordings";
        if (fs::is_symlink(folder))
            fs::remove(folder);
        fs::remove_all(FileIndexManager::earlierTemporaryDirectory());
        auto dir = FileIndexManager::temporaryDirectory();
        if (dir) {
            for (const auto& entry : fs::directory_iterator(*dir))
                fs::remove_all(entry.path());
        }
        foundation::UserDefaults::standard()->removeObject(kKey);
    }
};

} // namespace

TEST_F(FileIndexManagerTests, FirstMovieOfANewInstallation)
{
    FileIndexManager manager("BV");
    auto movie = manager.nextMovieFile();
    ASSERT_TRUE(movie.has_value()) << movie.error().localizedDescription();
    EXPECT_EQ(movie->path(), tempDir() / "BV_0001.mov");
    EXPECT_EQ(fs::path(movie->url().path()), movie->path());
    EXPECT_EQ(stored(), 1);
    // The file exists, empty and private, before anyone writes into it.
    struct stat st {};
    ASSERT_EQ(::lstat(movie->path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(tempDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Where a cache cleaner does not look: a movie being recorded outlives a restart.
    EXPECT_EQ(tempDir(), foundation::Paths::stateHome() / "com.vantrel.Bivista-Pro" / "recordings");
}

TEST_F(FileIndexManagerTests, StoredNumbersAndWhatTheyAdvanceTo)
{
    struct Case {
        const char* name;
        foundation::PropertyList value;
        std::int64_t next;
    } cases[] = {
        {"9999 wraps", 9999, 1},
        {"41", 41, 42},
        {"text without a number", "abc", 1},
        {"text with a number", "17", 18},
        {"past the range", 12000, 1},
        {"negative", -5, 1},
        {"zero", 0, 1},
        {"a real", 7.9, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.value);
        FileIndexManager manager("BV");
        EXPECT_EQ(manager.advanceIndex(), c.next);
        EXPECT_EQ(stored(), c.next);
    }
}

TEST_F(FileIndexManagerTests, ConsecutiveNumbersAreSharedThroughTheStore)
{
    store(41);
    FileIndexManager first("BV");
    EXPECT_EQ(first.nextMovieFile()->path().filename(), "BV_0042.mov");
    EXPECT_EQ(first.nextFileName(), "BV_0043");
    EXPECT_EQ(stored(), 43);
    FileIndexManager second("XY");
    EXPECT_EQ(second.index(), 43);
    EXPECT_EQ(second.nextMovieFile()->path().filename(), "XY_0044.mov");
}

// The advance waited out the preferences' busy timeout (5 s) on the recording's queue while another
// program held the file's write lock. It is kept in the user defaults at once now: the numbers go
// on without a repeat, a manager made meanwhile starts after them, and the last one reaches the
// file once the lock frees.
TEST_F(FileIndexManagerTests, NumbersGoOnWhileTheStoreIsBusyAndReachTheFileOnceItFrees)
{
    foundation::ManualRunLoop loop;
    store(41);
    ASSERT_TRUE(foundation::UserDefaults::standard()->synchronize());
    ASSERT_EQ(storedOnDisk(), 41);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(foundation::UserDefaults::standard()->databasePath().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    FileIndexManager first("BV");
    EXPECT_EQ(first.nextMovieFile()->path().filename(), "BV_0042.mov");
    EXPECT_EQ(first.nextMovieFile()->path().filename(), "BV_0043.mov");
    FileIndexManager second("XY");
    EXPECT_EQ(second.index(), 43);
    EXPECT_EQ(stored(), 43);
    EXPECT_EQ(storedOnDisk(), 41);

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    auto writer = foundation::UserDefaults::standard()->writerQueue();
    ASSERT_TRUE(writer);
    loop.advance(1.0);
    foundation::ManualRunLoop::drain(*writer);
    EXPECT_EQ(storedOnDisk(), 43);
}

TEST_F(FileIndexManagerTests, ExistingFilesAndLinksAreSkippedAfterTheWrap)
{
    auto dir = tempDir();
    testing_support::writeFile(dir / "BV_0001.mov", "an older movie");
    auto outside = testing_support::makeTempDir("outside") / "target";
    testing_support::writeFile(outside, "not ours");
    fs::create_symlink(outside, dir / "BV_0002.mov");
    store(9999);
    FileIndexManager manager("BV");
    auto movie = manager.nextMovieFile();
    ASSERT_TRUE(movie.has_value());
    EXPECT_EQ(movie->path().filename(), "BV_0003.mov");
    EXPECT_EQ(stored(), 3);
    EXPECT_EQ(testing_support::readFile(dir / "BV_0001.mov"), "an older movie");
    EXPECT_EQ(testing_support::readFile(outside), "not ours");
}

TEST_F(FileIndexManagerTests, ListingKeepsRegularMovieFilesOnly)
{
    auto dir = tempDir();
    for (const char* name : {"a.mov", "b.MOV", "c.mp4", "d.mov", ".mov", "e.mov.part"})
        testing_support::writeFile(dir / name, "x");
    fs::create_directory(dir / "f.mov");
    fs::create_symlink(dir / "a.mov", dir / "g.mov");
    auto recording = verorere::TemporaryMovie::create(dir / "h.mov"); // a recording's, still held
    ASSERT_TRUE(recording);
    EXPECT_EQ(names(FileIndexManager::temporaryMovieFiles()), (std::vector<std::string>{"a.mov", "d.mov", "h.mov"}));

    auto capture = testing_support::LogCapture::install();
    FileIndexManager::removeTemporaryMovieFiles();
    auto lines = capture->consoleLines();
    capture->uninstall();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Removed " + foundation::URL::fileURL(dir / "a.mov").absoluteString(),
                         "Removed " + foundation::URL::fileURL(dir / "d.mov").absoluteString()}));
    EXPECT_FALSE(fs::exists(dir / "a.mov"));
    EXPECT_TRUE(fs::exists(dir / "h.mov"));
    EXPECT_TRUE(fs::exists(dir / "b.MOV"));
    EXPECT_TRUE(fs::is_directory(dir / "f.mov"));
    EXPECT_TRUE(fs::is_symlink(dir / "g.mov"));
}

TEST_F(FileIndexManagerTests, EmptyFolderListsNothingAndRemovesQuietly)
{
    EXPECT_TRUE(FileIndexManager::temporaryMovieFiles().empty());
    auto capture = testing_support::LogCapture::install();
    FileIndexManager::removeTemporaryMovieFiles();
    EXPECT_TRUE(capture->consoleLines().empty());
    capture->uninstall();
}

TEST_F(FileIndexManagerTests, PrivateFolderIsCheckedAtUse)
{
    auto dir = tempDir();
    ::chmod(dir.c_str(), 0755);
    ASSERT_TRUE(FileIndexManager::temporaryDirectory().has_value());
    struct stat st {};
    ::lstat(dir.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "opened to others: closed again";

    // A link in the folder's place (someone else's folder) is refused.
    fs::remove_all(dir);
    auto elsewhere = testing_support::makeTempDir("elsewhere");
    fs::create_directory_symlink(elsewhere, dir);
    EXPECT_FALSE(FileIndexManager::temporaryDirectory().has_value());
    FileIndexManager manager("BV");
    EXPECT_FALSE(manager.nextMovieFile().has_value());
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(FileIndexManager::temporaryMovieFiles().empty());
}

// The folders above the private one count too: a state folder that links into a folder everyone
// may write to would get our temporary folder inside it, where another user could swap it.
TEST_F(FileIndexManagerTests, AStateFolderLinkedIntoAWorldWritableFolderIsRefused)
{
    const fs::path state = foundation::Paths::stateHome();
    fs::remove_all(state);
    const fs::path open = testing_support::makeTempDir("open");
    fs::permissions(open, fs::perms::all);
    fs::create_directory_symlink(open, state);

    auto dir = FileIndexManager::temporaryDirectory();
    ASSERT_FALSE(dir.has_value());
    EXPECT_NE(dir.error().localizedDescription().find(open.string()), std::string::npos) << dir.error().localizedDescription();
    EXPECT_FALSE(FileIndexManager("BV").nextMovieFile().has_value());
    EXPECT_TRUE(fs::is_empty(open));
    fs::remove(state);
}

// Earlier versions recorded into the cache folder. Its movies are still listed for the recovery
// (after the new folder's), the folder itself is never made, one that is not this user's own and
// closed to others is not looked into, and it goes once it is empty.
TEST_F(FileIndexManagerTests, TheFolderEarlierVersionsUsedIsListedNeverMadeAndRemovedOnceEmpty)
{
    const fs::path earlier = FileIndexManager::earlierTemporaryDirectory();
    EXPECT_EQ(earlier, foundation::Paths::cacheHome() / "com.vantrel.Bivista-Pro" / "tmp");
    EXPECT_TRUE(FileIndexManager::temporaryMovieFiles().empty());
    EXPECT_FALSE(fs::exists(earlier)) << "looking into it made it";
    EXPECT_FALSE(FileIndexManager::removeEarlierTemporaryDirectoryWhenEmpty());

    testing_support::writeFile(tempDir() / "BV_0003.mov", "new");
    fs::create_directories(earlier);
    fs::permissions(earlier, fs::perms::owner_all);
    testing_support::writeFile(earlier / "BV_0001.mov", "old");
    testing_support::writeFile(earlier / "notes.txt", "not a movie");
    const auto listed = FileIndexManager::temporaryMovieFiles();
    EXPECT_EQ(listed, (std::vector<foundation::URL>{foundation::URL::fileURL(tempDir() / "BV_0003.mov"),
                          foundation::URL::fileURL(earlier / "BV_0001.mov")}));

    // Open to everyone's changes, or a link in its place: not ours to take movies from.
    fs::permissions(earlier, fs::perms::all);
    EXPECT_EQ(FileIndexManager::temporaryMovieFiles().size(), 1u);
    fs::permissions(earlier, fs::perms::owner_all);
    const fs::path elsewhere = testing_support::makeTempDir("elsewhere");
    fs::rename(earlier, elsewhere / "tmp");
    fs::create_directory_symlink(elsewhere / "tmp", earlier);
    EXPECT_EQ(FileIndexManager::temporaryMovieFiles().size(), 1u);
    EXPECT_FALSE(FileIndexManager::removeEarlierTemporaryDirectoryWhenEmpty());
    fs::remove(earlier);
    fs::rename(elsewhere / "tmp", earlier);

    EXPECT_FALSE(FileIndexManager::removeEarlierTemporaryDirectoryWhenEmpty()) << "it still holds files";
    fs::remove(earlier / "BV_0001.mov");
    fs::remove(earlier / "notes.txt");
    EXPECT_TRUE(FileIndexManager::removeEarlierTemporaryDirectoryWhenEmpty());
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_TRUE(fs::is_directory(earlier.parent_path())) << "only the temporary folder goes";
}
