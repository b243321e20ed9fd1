#include "platform/photos/PHPhotoLibrary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileMoves.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/photos/PhotoFilesForTests.h"
#include "support/PrivateTmpfs.h"
#include "support/programs/LibrarySaverRun.h"
#include "support/TempHome.h"

using namespace photos;
namespace fs = std::filesystem;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

struct Outcome {
    bool success = false;
    std::optional<foundation::NSError> error;
    bool onLibraryQueue = false;
};

class PHPhotoLibraryTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        // 2027-01-15 08:00:00 UTC
        foundation::Clock::install(std::make_shared<foundation::ManualClock>(foundation::Date{1'800'000'000.0}));
        auto root = makeTempDir("library");
        m_folders = {root / "Pictures" / "Bivista", root / "Videos" / "Bivista"};
        m_library = PHPhotoLibrary::create([folders = m_folders] { return folders; });
    }

    Outcome change(PHPhotoLibrary::ChangeBlock block)
    {
        std::promise<Outcome> promise;
        auto library = m_library;
        m_library->performChanges(std::move(block), [&promise, library](bool success, std::optional<foundation::NSError> error) {
            promise.set_value({success, std::move(error), library->queue()->isCurrent()});
        });
        auto future = promise.get_future();
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the change never completed";
            std::abort();
        }
        return future.get();
    }

    static std::set<std::string> namesIn(const fs::path& dir)
    {
        std::set<std::string> names;
        std::error_code ec;
        for (auto& entry : fs::directory_iterator(dir, ec))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path movie(const fs::path& dir, const std::string& name, const std::string& contents)
    {
        fs::create_directories(dir);
        writeFile(dir / name, contents);
        return dir / name;
    }

    static PHAssetResourceCreationOptions moving()
    {
        PHAssetResourceCreationOptions options;
        options.shouldMoveFile = true;
        return options;
    }

    PHLibraryFolders m_folders;
    std::shared_ptr<PHPhotoLibrary> m_library;
};

PHAuthorizationStatus requestOn(PHPhotoLibrary& library)
{
    std::promise<std::pair<PHAuthorizationStatus, bool>> promise;
    library.requestAuthorization(PHAccessLevel::addOnly, [&](PHAuthorizationStatus status) {
        promise.set_value({status, library.queue()->isCurrent()});
    });
    auto [status, onQueue] = promise.get_future().get();
    EXPECT_TRUE(onQueue) << "the handler runs on the library's queue";
    return status;
}

} // namespace

TEST_F(PHPhotoLibraryTests, AuthorizationComesFromThePlatformSettings)
{
    struct Case {
        const char* value; // nullptr: unset
        PHAuthorizationStatus expected;
    } cases[] = {
        {nullptr, PHAuthorizationStatus::authorized},
        {"authorized", PHAuthorizationStatus::authorized},
        {"denied", PHAuthorizationStatus::denied},
        {"restricted", PHAuthorizationStatus::restricted},
        {"limited", PHAuthorizationStatus::limited},
        {"granted please", PHAuthorizationStatus::authorized}, // unknown: logged, the default
    };
    auto variable = foundation::PlatformSettings::environmentVariable(library_settings::kAuthorization.key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv(variable.c_str(), c.value, 1);
        else
            unsetenv(variable.c_str());
        EXPECT_EQ(PHPhotoLibrary::authorizationStatus(PHAccessLevel::addOnly), c.expected);
        EXPECT_EQ(requestOn(*m_library), c.expected);
    }
}

TEST_F(PHPhotoLibraryTests, AnUndecidedRequestTakesTheUsersAnswerAndKeepsIt)
{
    setenv("BIVISTA_PHOTOLIBRARYAUTHORIZATION", "notDetermined", 1);
    setenv("BIVISTA_PHOTOLIBRARYPERMISSIONANSWER", "false", 1);
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(PHAccessLevel::addOnly), PHAuthorizationStatus::notDetermined);
    EXPECT_EQ(requestOn(*m_library), PHAuthorizationStatus::denied);
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(PHAccessLevel::addOnly), PHAuthorizationStatus::denied);
    setenv("BIVISTA_PHOTOLIBRARYPERMISSIONANSWER", "true", 1);
    EXPECT_EQ(requestOn(*m_library), PHAuthorizationStatus::denied) << "the user is asked once";
}

TEST_F(PHPhotoLibraryTests, MoviesAreMovedInWithSortableNamesThatNeverRepeat)
{
    auto tmp = makeTempDir("tmp");
    std::vector<fs::path> sources = {movie(tmp, "BV_0001.mov", "first"), movie(tmp, "BV_0002.mov", "second"),
        movie(tmp, "BV_0003.MOV", "third")};
    std::vector<std::shared_ptr<PHObjectPlaceholder>> placeholders;
    auto outcome = change([&](PHChanges& changes) {
        for (auto& source : sources) {
            auto& request = changes.creationRequestForAsset();
            request.addResource(PHAssetResourceType::video, foundation::URL::fileURL(source), moving());
            placeholders.push_back(request.placeholderForCreatedAsset());
        }
    });
    ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->localizedDescription() : "");
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.onLibraryQueue);

    const char* expected[] = {"Bivista 2027-01-15 08-00-00.mov", "Bivista 2027-01-15 08-00-00 2.mov",
        "Bivista 2027-01-15 08-00-00 3.mov"};
    const char* contents[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(fs::exists(sources[i]));
        EXPECT_EQ(readFile(m_folders.videos / expected[i]), contents[i]);
        EXPECT_EQ(placeholders[i]->localIdentifier(), (m_folders.videos / expected[i]).string());
    }

    // Another save in the same second continues the numbering and overwrites nothing.
    auto fourth = movie(tmp, "BV_0004.mov", "fourth");
    ASSERT_TRUE(change([&](PHChanges& changes) {
        changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(fourth), moving());
    }).success);
    EXPECT_EQ(readFile(m_folders.videos / "Bivista 2027-01-15 08-00-00 4.mov"), "fourth");
    EXPECT_EQ(readFile(m_folders.videos / expected[0]), "first");
}

TEST_F(PHPhotoLibraryTests, NamesAreInLocalTime)
{
    struct Case {
        const char* tz;
        const char* name;
    } cases[] = {
        {"UTC", "Bivista 2027-01-15 08-00-00.png"},
        {"XYZ-2", "Bivista 2027-01-15 10-00-00.png"},   // two hours east of UTC
        {"XYZ+9", "Bivista 2027-01-14 23-00-00.png"},   // the day before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        tzset();
        fs::remove_all(m_folders.photos);
        ASSERT_TRUE(change([](PHChanges& changes) {
            changes.creationRequestForAsset().addResource(PHAssetResourceType::photo, photos_test::makePng());
        }).success);
        EXPECT_EQ(namesIn(m_folders.photos), std::set<std::string>{c.name});
    }
}

TEST_F(PHPhotoLibraryTests, AFailingAssetLeavesNoneOfTheBlock)
{
    auto tmp = makeTempDir("tmp");
    auto good = movie(tmp, "BV_0001.mov", "good movie");
    auto missing = tmp / "BV_0002.mov";
    auto outcome = change([&](PHChanges& changes) {
        changes.creationRequestForAsset().addResource(PHAssetResourceType::photo, photos_test::makePng());
        changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(good), moving());
        changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(missing), moving());
    });
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), PHPhotosErrorDomain);
    EXPECT_NE(outcome.error->localizedDescription().find("BV_0002.mov"), std::string::npos);
    EXPECT_EQ(readFile(good), "good movie");
    EXPECT_TRUE(namesIn(m_folders.photos).empty());
    EXPECT_TRUE(namesIn(m_folders.videos).empty());

    // Invalid photo data fails the block the same way.
    outcome = change([&](PHChanges& changes) {
        changes.creationRequestForAsset().addResource(PHAssetResourceType::photo, photos_test::makePng());
        changes.creationRequestForAsset().addResource(PHAssetResourceType::photo, std::vector<std::uint8_t>{1, 2, 3});
    });
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), static_cast<long>(PHPhotosErrorCode::invalidResource));
    EXPECT_TRUE(namesIn(m_folders.photos).empty());
}

TEST_F(PHPhotoLibraryTests, AMoveThatFailsHalfwayPutsTheEarlierMoviesBack)
{
    auto tmp = makeTempDir("tmp");
    auto first = movie(tmp, "BV_0001.mov", "first");
    auto second = movie(tmp, "BV_0002.mov", "second");
    auto third = movie(tmp, "BV_0003.mov", "third");
    m_library->setRenameForTesting([](const char* from, const char* to) {
        if (std::string(from).ends_with("BV_0003.mov")) {
            errno = EACCES;
            return -1;
        }
        return foundation::renameWithoutReplacing(from, to);
    });
    auto outcome = change([&](PHChanges& changes) {
        changes.creationRequestForAsset().addResource(PHAssetResourceType::photo, photos_test::makePng());
        for (auto& source : {first, second, third})
            changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(source), moving());
    });
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->localizedDescription().find("BV_0003.mov"), std::string::npos);
    EXPECT_EQ(readFile(first), "first");
    EXPECT_EQ(readFile(second), "second");
    EXPECT_EQ(readFile(third), "third");
    EXPECT_TRUE(namesIn(m_folders.videos).empty());
    EXPECT_TRUE(namesIn(m_folders.photos).empty());
}

TEST_F(PHPhotoLibraryTests, AMoveAcrossFileSystemsCopiesFlushesAndUnlinksOnCommit)
{
    auto tmp = makeTempDir("tmp");
    std::string contents(3 << 20, 'x'); // more than one copy buffer
    contents[12345] = 'y';
    auto source = movie(tmp, "BV_0001.mov", contents);
    // Every move from the temporary folder crosses file systems; the copy's own naming inside
    // the library does not.
    m_library->setRenameForTesting([tmp](const char* from, const char* to) {
        if (fs::path(from).parent_path() != tmp)
            return foundation::renameWithoutReplacing(from, to);
        errno = EXDEV;
        return -1;
    });
    ASSERT_TRUE(change([&](PHChanges& changes) {
        changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(source), moving());
    }).success);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(readFile(m_folders.videos / "Bivista 2027-01-15 08-00-00.mov"), contents);

    // When the block fails after the copy, the source stays and the copy goes.
    auto kept = movie(tmp, "BV_0002.mov", "kept");
    auto refused = movie(tmp, "BV_0003.mov", "refused");
    m_library->setRenameForTesting([tmp](const char* from, const char* to) {
        if (fs::path(from).parent_path() != tmp)
            return foundation::renameWithoutReplacing(from, to);
        errno = std::string(from).ends_with("BV_0003.mov") ? EACCES : EXDEV;
        return -1;
    });
    auto outcome = change([&](PHChanges& changes) {
        changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(kept), moving());
        changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(refused), moving());
    });
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(readFile(kept), "kept");
    EXPECT_EQ(readFile(refused), "refused");
    EXPECT_EQ(namesIn(m_folders.videos), std::set<std::string>{"Bivista 2027-01-15 08-00-00.mov"});
}

TEST_F(PHPhotoLibraryTests, AMoveFromAnotherRealFileSystem)
{
    struct stat shm{}, home{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(testing_support::testHome().c_str(), &home) != 0 || shm.st_dev == home.st_dev)
        GTEST_SKIP() << "/dev/shm is not another file system here";
    char dir[] = "/dev/shm/bivista-photos-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    auto source = movie(dir, "BV_0001.mov", "from memory");
    auto outcome = change([&](PHChanges& changes) {
        changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(source), moving());
    });
    fs::remove_all(dir);
    ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->localizedDescription() : "");
    EXPECT_EQ(readFile(m_folders.videos / "Bivista 2027-01-15 08-00-00.mov"), "from memory");
    EXPECT_FALSE(fs::exists(source));
}

namespace {

std::set<std::string> filesIn(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(dir, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// A save of `mode` killed at `step`, then the next start: the movie is in the library exactly once,
// whole, and nothing of the save is left (in the temporary folder or hidden in the library).
void killAtThenStartAgain(const fs::path& tmp, const PHLibraryFolders& folders, const char* mode, const std::string& step)
{
    SCOPED_TRACE(std::string(mode) + ", killed at " + step);
    std::string contents(3 << 20, 'm'); // more than one copy buffer
    contents[1 << 20] = 'n';
    fs::create_directories(tmp);
    const fs::path source = tmp / "BV_0001.mov";
    writeFile(source, contents);

    ASSERT_EQ(testing_support::runLibrarySaver(folders.photos, folders.videos, source, mode, step), step + "\n");
    // Before its name is given, a copy stays out of sight and the movie where it was.
    if (step == "moving" || step == "copied") {
        for (const auto& name : filesIn(folders.videos))
            EXPECT_EQ(name.front(), '.') << "a file under a library name: " << name;
        EXPECT_EQ(readFile(source), contents);
    }

    ASSERT_EQ(testing_support::runLibrarySaver(folders.photos, folders.videos, source, mode), "finished ok\n");
    const auto names = filesIn(folders.videos);
    ASSERT_EQ(names.size(), 1u) << "in the library: " << ::testing::PrintToString(names);
    EXPECT_TRUE(names.begin()->starts_with("Bivista ")) << *names.begin();
    EXPECT_EQ(readFile(folders.videos / *names.begin()), contents);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(filesIn(folders.photos).empty());
}

} // namespace

// A save killed at any step, by a move or by a copy (as from another file system), leaves the
// movie in the library exactly once after the next start. Before a copy's name is given nothing of
// it shows (the library used to reserve the name with an empty file first, which stayed for good);
// a copy killed after its naming, before its source was removed, used to be saved again by the next
// start: two identical movies.
TEST(PHPhotoLibraryE2ETests, ASaveKilledAtAnyStepLeavesTheMovieInTheLibraryOnce)
{
    struct Case {
        const char* mode;
        std::vector<const char*> steps;
    } cases[] = {
        {"move", {"moving", "named"}},
        {"copy", {"moving", "copied", "named", "sourceRemoved"}},
    };
    for (const auto& c : cases) {
        for (const char* step : c.steps) {
            auto root = makeTempDir(std::string("killed-") + c.mode + "-" + step);
            killAtThenStartAgain(root / "tmp", {root / "Pictures" / "Bivista", root / "Videos" / "Bivista"}, c.mode, step);
        }
    }
}

// The same with the videos folder on a file system of its own (a tmpfs in a mount namespace of the
// test's), where the rename into the library really fails and the library copies.
TEST(PHPhotoLibraryE2ETests, AMoveFromAnotherFileSystemKilledAtAnyStepLeavesTheMovieInTheLibraryOnce)
{
    const fs::path videos = makeTempDir("other-file-system");
    testing_support::PrivateTmpfs other(videos, 64);
    if (!other.mounted())
        GTEST_SKIP() << "no second file system here: " << other.problem();
    for (const char* step : {"moving", "copied", "named", "sourceRemoved"}) {
        auto root = makeTempDir(std::string("killed-") + step);
        fs::create_directories(root / "tmp");
        fs::create_directories(videos / step);
        struct stat here {}, there {};
        ASSERT_EQ(::stat((root / "tmp").c_str(), &here), 0);
        ASSERT_EQ(::stat((videos / step).c_str(), &there), 0);
        ASSERT_NE(here.st_dev, there.st_dev);
        killAtThenStartAgain(root / "tmp", {root / "Pictures" / "Bivista", videos / step / "Bivista"}, "move", step);
    }
}

// The note of a copy killed after its naming finishes the move only for the very source and copy
// it names: a source changed since, or a copy no longer in the library, is saved as any movie is,
// and the note goes.
TEST(PHPhotoLibraryE2ETests, AnUnfinishedMoveIsFinishedOnlyForTheSourceAndTheCopyItNames)
{
    struct Case {
        const char* meanwhile;
        std::function<void(const fs::path& source, const fs::path& copy)> change;
        std::size_t movies; // in the library after the next start
    } cases[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}, 1},
        {"the source was written again", [](const fs::path& source, const fs::path&) { writeFile(source, "another take"); }, 2},
        {"the copy was deleted", [](const fs::path&, const fs::path& copy) { fs::remove(copy); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        auto root = makeTempDir("unfinished");
        const PHLibraryFolders folders{root / "Pictures" / "Bivista", root / "Videos" / "Bivista"};
        fs::create_directories(root / "tmp");
        const fs::path source = root / "tmp" / "BV_0001.mov";
        writeFile(source, "the first take");
        ASSERT_EQ(testing_support::runLibrarySaver(folders.photos, folders.videos, source, "copy", "named"), "named\n");
        fs::path copy;
        for (const auto& name : filesIn(folders.videos))
            if (name.front() != '.')
                copy = folders.videos / name;
        ASSERT_FALSE(copy.empty());
        c.change(source, copy);
        const std::string atSource = readFile(source);

        ASSERT_EQ(testing_support::runLibrarySaver(folders.photos, folders.videos, source, "copy"), "finished ok\n");
        const auto names = filesIn(folders.videos);
        EXPECT_EQ(names.size(), c.movies) << ::testing::PrintToString(names);
        std::multiset<std::string> contents;
        for (const auto& name : names) {
            EXPECT_NE(name.front(), '.') << name;
            contents.insert(readFile(folders.videos / name));
        }
        EXPECT_EQ(contents.count(atSource), 1u);
        EXPECT_FALSE(fs::exists(source));
    }
}

// Whether a save has ended is its hidden file's lock alone: the saver holds it from the file's
// creation to its naming, and the kernel frees it when the saver dies. The process number in the
// name says nothing, as another process may have it by now (in a container the next start's own
// threads take the same small numbers): a killed save's files used to stay for good, and its movie
// was saved a second time. An empty file may be one whose saver has not taken its lock yet; it
// goes once it has stood still a minute.
TEST_F(PHPhotoLibraryTests, ASavesHiddenFilesGoOnceTheirLockIsFreeWhateverProcessHasTheirNumber)
{
    fs::create_directories(m_folders.videos);
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        std::string contents;
        bool old = false;    // last changed an hour ago
        bool locked = false; // by a save of this process that is still running
        bool stays = false;
    } cases[] = {
        {".Bivista-saving-" + self + "-aaaaaa", "half a movie"},
        {".Bivista-saving-1-bbbbbb", "half a movie"},
        {".Bivista-moving-1-cccccc", "Bivista move 1\n"}, // a note cut short
        {".Bivista-saving-1-dddddd", "", true},
        {".Bivista-saving-" + self + "-eeeeee", "half a movie", false, true, true},
        {".Bivista-moving-" + self + "-ffffff", "Bivista move 1\n", true, true, true},
        {".Bivista-saving-1-gggggg", "", false, false, true},
    };
    std::vector<int> locks;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::set<std::string> staying;
    for (const auto& c : cases) {
        writeFile(m_folders.videos / c.name, c.contents);
        if (c.old)
            fs::last_write_time(m_folders.videos / c.name, old);
        if (c.locked) {
            locks.push_back(::open((m_folders.videos / c.name).c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
        }
        if (c.stays)
            staying.insert(c.name);
    }
    auto library = PHPhotoLibrary::create([folders = m_folders] { return folders; });
    library->queue()->sync([] {});
    EXPECT_EQ(namesIn(m_folders.videos), staying);
    for (int fd : locks)
        ::close(fd);
}

// The sweep removes only what a save of ours left, known by its hidden name. A user's file under a
// name like the library's stays, empty or not, and so do the empty files older builds made to
// reserve a name: any start used to delete an empty "Bivista holiday.mov" a minute old.
TEST_F(PHPhotoLibraryTests, TheSweepLeavesEveryFileThatNoSaveOfOursMade)
{
    fs::create_directories(m_folders.videos);
    const std::set<std::string> names{"Bivista holiday.mov", "Bivista 2026-01-01 10-00-00.mov", "Bivista 2026-01-01 10-00-01.png",
        "Bivista 2026-01-01 10-00-02.mov", "holiday.mov", ".Bivista-saving-notes", ".hidden"};
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& name : names) {
        writeFile(m_folders.videos / name, name == "Bivista 2026-01-01 10-00-02.mov" ? "a movie" : "");
        fs::last_write_time(m_folders.videos / name, old);
    }
    auto library = PHPhotoLibrary::create([folders = m_folders] { return folders; });
    library->queue()->sync([] {});
    EXPECT_EQ(namesIn(m_folders.videos), names);
}

TEST_F(PHPhotoLibraryTests, APhotoCarriesItsLocationAsExifInThePng)
{
    corelocation::CLLocation location;
    location.coordinate = {48.8584, -2.2945};
    ASSERT_TRUE(change([&](PHChanges& changes) {
        auto& request = changes.creationRequestForAsset();
        request.setLocation(location);
        request.addResource(PHAssetResourceType::photo, photos_test::makePng(5, 2));
        changes.creationRequestForAsset().addResource(PHAssetResourceType::photo, photos_test::makePng(5, 2));
    }).success);
    auto located = photos_test::decodePng(photos_test::readBytes(m_folders.photos / "Bivista 2027-01-15 08-00-00.png"));
    auto plain = photos_test::decodePng(photos_test::readBytes(m_folders.photos / "Bivista 2027-01-15 08-00-00 2.png"));
    ASSERT_TRUE(located && plain) << "both files decode";
    EXPECT_EQ(located->width, 5u);
    EXPECT_TRUE(located->exif);
    EXPECT_FALSE(plain->exif) << "an asset without a location carries none";
}

TEST_F(PHPhotoLibraryTests, AnEmptyBlockCommitsAndAMissingFolderIsAnError)
{
    auto outcome = change([](PHChanges&) {});
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(fs::exists(m_folders.videos)) << "nothing was asked for, nothing is made";

    // A file where the library folder should be: the folder cannot be made.
    fs::create_directories(m_folders.videos.parent_path());
    writeFile(m_folders.videos, "in the way");
    auto tmp = makeTempDir("tmp");
    auto source = movie(tmp, "BV_0001.mov", "kept");
    outcome = change([&](PHChanges& changes) {
        changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(source), moving());
    });
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->localizedDescription().find(m_folders.videos.string()), std::string::npos);
    EXPECT_EQ(readFile(source), "kept");

    // A videos folder that links into a folder everyone may write to: nothing is put there.
    fs::remove(m_folders.videos);
    fs::remove(m_folders.videos.parent_path());
    auto open = makeTempDir("open");
    fs::permissions(open, fs::perms::all);
    fs::create_directory_symlink(open, m_folders.videos.parent_path());
    outcome = change([&](PHChanges& changes) {
        changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(source), moving());
    });
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->localizedDescription().find(open.string()), std::string::npos) << outcome.error->localizedDescription();
    EXPECT_EQ(readFile(source), "kept");
    EXPECT_TRUE(fs::is_empty(open));
}

TEST_F(PHPhotoLibraryTests, ResourcesTheLibraryCannotHoldAreRefused)
{
    auto tmp = makeTempDir("tmp");
    auto source = movie(tmp, "BV_0001.mov", "kept");
    struct Case {
        const char* name;
        PHPhotoLibrary::ChangeBlock block;
    } cases[] = {
        {"no resource", [](PHChanges& changes) { changes.creationRequestForAsset(); }},
        {"two resources", [&](PHChanges& changes) {
             auto& request = changes.creationRequestForAsset();
             request.addResource(PHAssetResourceType::video, foundation::URL::fileURL(source), moving());
             request.addResource(PHAssetResourceType::photo, photos_test::makePng());
         }},
        {"video bytes", [](PHChanges& changes) {
             changes.creationRequestForAsset().addResource(PHAssetResourceType::video, std::vector<std::uint8_t>{0, 0, 0, 8});
         }},
        {"a web address", [](PHChanges& changes) {
             changes.creationRequestForAsset().addResource(PHAssetResourceType::video, *foundation::URL::parse("https://example.com/a.mov"));
         }},
        {"a folder", [&](PHChanges& changes) {
             changes.creationRequestForAsset().addResource(PHAssetResourceType::video, foundation::URL::fileURL(tmp), moving());
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = change(c.block);
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.error);
    }
    EXPECT_EQ(readFile(source), "kept");
    EXPECT_TRUE(namesIn(m_folders.videos).empty());
}

TEST_F(PHPhotoLibraryTests, TheSharedLibraryIsTheUsersMediaFolders)
{
    auto folders = PHPhotoLibrary::userFolders();
    EXPECT_EQ(folders.photos, foundation::Paths::picturesDir() / "Bivista");
    EXPECT_EQ(folders.videos, foundation::Paths::videosDir() / "Bivista");
    auto home = fs::path(testing_support::testHome());
    EXPECT_EQ(folders.videos.string().rfind(home.string(), 0), 0u) << "under BIVISTA_HOME";
}
