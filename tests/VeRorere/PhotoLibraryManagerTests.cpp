#include "VeRorere/PhotoLibraryManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>

#include <unistd.h>

#include "VeRorere/FileIndexManager.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/AvailableSpace.h"
#include "platform/photos/PhotoFilesForTests.h"
#include "support/TempHome.h"

using verorere::PhotoLibraryManager;
namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

struct Outcome {
    PhotoLibraryManager::Result result;
    bool onLibraryQueue = false;
};

// A library whose changes end with a fixed answer instead of touching any folder.
class AnsweringLibrary : public photos::PHPhotoLibrary {
public:
    static std::shared_ptr<AnsweringLibrary> make(bool success, std::optional<foundation::NSError> error)
    {
        auto library = std::shared_ptr<AnsweringLibrary>(new AnsweringLibrary);
        library->m_success = success;
        library->m_error = std::move(error);
        return library;
    }
    void performChanges(ChangeBlock, ChangeCompletion completion) override
    {
        queue()->async([this, keep = shared_from_this(), completion] { completion(m_success, m_error); });
    }

private:
    AnsweringLibrary() : PHPhotoLibrary([] { return photos::PHLibraryFolders{}; }) {}
    bool m_success = false;
    std::optional<foundation::NSError> m_error;
};

template <class Save>
Outcome wait(const std::shared_ptr<photos::PHPhotoLibrary>& library, Save save)
{
    std::promise<Outcome> promise;
    save([&promise, library](PhotoLibraryManager::Result result) {
        promise.set_value({std::move(result), library->queue()->isCurrent()});
    });
    auto future = promise.get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the save never completed";
        std::abort();
    }
    return future.get();
}

fs::path temporaryMovie(const std::string& name, const std::string& contents)
{
    auto dir = verorere::FileIndexManager::temporaryDirectory().value();
    writeFile(dir / name, contents);
    return dir / name;
}

// The file held, as a recording or the recovery hands it to a save.
PhotoLibraryManager::Movie held(const fs::path& path)
{
    auto movie = verorere::TemporaryMovie::claim(path);
    if (!movie) {
        ADD_FAILURE() << "could not hold " << path;
        std::abort();
    }
    return std::make_shared<const verorere::TemporaryMovie>(std::move(*movie));
}

// A new movie file of the recording path, held and written through its own descriptor.
PhotoLibraryManager::Movie recorded(const std::string& contents)
{
    auto movie = verorere::FileIndexManager("BV").nextMovieFile();
    if (!movie || ::write(movie->descriptor(), contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
        ADD_FAILURE() << "could not record a movie";
        std::abort();
    }
    return std::make_shared<const verorere::TemporaryMovie>(std::move(*movie));
}

// What the held file holds, whatever has become of its name.
std::string contentsOf(const PhotoLibraryManager::Movie& movie)
{
    return readFile("/proc/self/fd/" + std::to_string(movie->descriptor()));
}

// A few megabytes of bytes that differ from place to place, so that a copy cut or shifted shows.
std::string movieBytes(char seed)
{
    std::string bytes(2'500'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(seed + i * 131 + (i >> 12));
    return bytes;
}

std::vector<fs::path> filesIn(const fs::path& dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(dir, ec))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

corelocation::CLLocation somewhere()
{
    corelocation::CLLocation location;
    location.coordinate = {47.3769, 8.5417};
    location.altitude = 408;
    return location;
}

} // namespace

TEST(PhotoLibraryManagerTests, DeniedAccessFailsWithTheFixedMessageAndKeepsTheMovie)
{
    setenv("BIVISTA_PHOTOLIBRARYAUTHORIZATION", "denied", 1);
    auto movie = temporaryMovie("BV_0001.mov", "movie");
    auto library = photos::PHPhotoLibrary::shared();
    auto outcome = wait(library, [&](auto completion) {
        PhotoLibraryManager().saveVideos({held(movie)}, photos::PHAssetResourceType::video, somewhere(), completion);
    });
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().domain(), "");
    EXPECT_EQ(outcome.result.error().code(), 0);
    EXPECT_EQ(outcome.result.error().localizedDescription(),
        "Could not save to Photo Library. You must allow app to access Photos in Settings.");
    EXPECT_TRUE(outcome.onLibraryQueue);
    EXPECT_EQ(readFile(movie), "movie");
    EXPECT_TRUE(filesIn(photos::PHPhotoLibrary::userFolders().videos).empty());

    auto photoOutcome = wait(library, [&](auto completion) {
        PhotoLibraryManager().savePhotos({photos_test::makePng()}, std::nullopt, completion);
    });
    ASSERT_FALSE(photoOutcome.result);
    EXPECT_EQ(photoOutcome.result.error(), PhotoLibraryManager::accessDeniedError());
    EXPECT_TRUE(filesIn(photos::PHPhotoLibrary::userFolders().photos).empty());
    unsetenv("BIVISTA_PHOTOLIBRARYAUTHORIZATION");
}

// Held movies (the recording's and the recovery's) and movie files named by their URL alone, as
// the house library's other callers hand them, are saved alike.
TEST(PhotoLibraryManagerTests, EachMovieBecomesItsOwnAssetMovedOutOfTheTemporaryFolder)
{
    for (const bool byURL : {false, true}) {
        SCOPED_TRACE(byURL ? "named by their URLs" : "held");
        fs::remove_all(photos::PHPhotoLibrary::userFolders().videos);
        auto first = temporaryMovie("BV_0001.mov", "composite");
        auto second = temporaryMovie("BV_0002.mov", "back");
        auto library = photos::PHPhotoLibrary::shared();
        auto outcome = wait(library, [&](auto completion) {
            if (byURL)
                PhotoLibraryManager().saveVideos({foundation::URL::fileURL(first), foundation::URL::fileURL(second)},
                    photos::PHAssetResourceType::video, somewhere(), completion);
            else
                PhotoLibraryManager().saveVideos({held(first), held(second)}, photos::PHAssetResourceType::video, somewhere(), completion);
        });
        ASSERT_TRUE(outcome.result) << outcome.result.error().localizedDescription();
        EXPECT_TRUE(outcome.onLibraryQueue);
        EXPECT_FALSE(fs::exists(first));
        EXPECT_FALSE(fs::exists(second));
        auto saved = filesIn(photos::PHPhotoLibrary::userFolders().videos);
        ASSERT_EQ(saved.size(), 2u);
        // In list order: the first takes the second's plain name, the next one " 2".
        auto plain = saved[0].filename().string().ends_with(" 2.mov") ? saved[1] : saved[0];
        auto numbered = plain.parent_path() / (plain.stem().string() + " 2.mov");
        EXPECT_EQ(readFile(plain), "composite") << plain;
        EXPECT_EQ(readFile(numbered), "back") << numbered;
        // The answer names them, in list order, whatever else the folder holds.
        EXPECT_EQ(outcome.result->assets, (std::vector<fs::path>{plain, numbered}));
    }
}

TEST(PhotoLibraryManagerTests, PhotosAreSavedWithTheirLocationOrWithout)
{
    auto library = photos::PHPhotoLibrary::shared();
    for (std::optional<corelocation::CLLocation> location : {std::optional(somewhere()), std::optional<corelocation::CLLocation>()}) {
        SCOPED_TRACE(location ? "with a location" : "without");
        auto folder = photos::PHPhotoLibrary::userFolders().photos;
        fs::remove_all(folder);
        auto outcome = wait(library, [&](auto completion) {
            PhotoLibraryManager().savePhotos({photos_test::makePng(4, 3, 1), photos_test::makePng(4, 3, 2),
                photos_test::makePng(4, 3, 3)}, location, completion);
        });
        ASSERT_TRUE(outcome.result) << outcome.result.error().localizedDescription();
        auto saved = filesIn(folder);
        ASSERT_EQ(saved.size(), 3u);
        auto named = outcome.result->assets;
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, saved);
        for (auto& file : saved) {
            auto decoded = photos_test::decodePng(photos_test::readBytes(file));
            ASSERT_TRUE(decoded) << file;
            EXPECT_EQ(decoded->exif.has_value(), location.has_value()) << file;
        }
    }
}

TEST(PhotoLibraryManagerTests, AnEmptyListSucceedsAndAddsNothing)
{
    auto library = photos::PHPhotoLibrary::shared();
    auto outcome = wait(library, [&](auto completion) {
        PhotoLibraryManager().savePhotos({}, somewhere(), completion);
    });
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(filesIn(photos::PHPhotoLibrary::userFolders().photos).empty());
}

TEST(PhotoLibraryManagerTests, AChangeThatReportsNeitherSuccessNorErrorIsAFailure)
{
    struct Case {
        const char* name;
        bool success;
        std::optional<foundation::NSError> error;
        bool expectSuccess;
    } cases[] = {
        {"no success, no error", false, std::nullopt, false},
        {"no success, an error", false, foundation::NSError::withDescription("PHPhotosErrorDomain", 3305, "full"), false},
        {"success", true, std::nullopt, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto library = AnsweringLibrary::make(c.success, c.error);
        // A file of its own for each case: the library may let go of the last one's hold only after
        // it has answered.
        auto movie = held(temporaryMovie("BV_000" + std::to_string(++n) + ".mov", "movie"));
        auto outcome = wait(library, [&](auto completion) {
            PhotoLibraryManager(library).saveVideos({movie}, photos::PHAssetResourceType::video, std::nullopt, completion);
        });
        EXPECT_EQ(outcome.result.has_value(), c.expectSuccess);
        if (!outcome.result && c.error) {
            EXPECT_EQ(outcome.result.error(), *c.error) << "the library's error, unchanged";
        } else if (!outcome.result) {
            EXPECT_EQ(outcome.result.error().localizedDescription(), PhotoLibraryManager::kNoAnswerMessage);
        }
    }
}

TEST(PhotoLibraryManagerTests, AnUnusableLibraryFolderFailsTheSaveAndKeepsTheMovie)
{
    auto folder = photos::PHPhotoLibrary::userFolders().videos;
    fs::create_directories(folder.parent_path());
    writeFile(folder, "a file where the library folder belongs");
    auto movie = temporaryMovie("BV_0001.mov", "movie");
    auto outcome = wait(photos::PHPhotoLibrary::shared(), [&](auto completion) {
        PhotoLibraryManager().saveVideos({held(movie)}, photos::PHAssetResourceType::video, somewhere(), completion);
    });
    ASSERT_FALSE(outcome.result);
    EXPECT_NE(outcome.result.error().localizedDescription().find(folder.string()), std::string::npos)
        << outcome.result.error().localizedDescription();
    EXPECT_EQ(readFile(movie), "movie");
    EXPECT_EQ(verorere::FileIndexManager::temporaryMovieFiles().size(), 1u) << "the next start recovers it";
}

TEST(PhotoLibraryManagerTests, AReadOnlyLibraryFolderFailsTheSaveAndKeepsTheMovie)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the super-user; the folder test above covers this here";
    auto folder = photos::PHPhotoLibrary::userFolders().videos;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    auto movie = temporaryMovie("BV_0001.mov", "movie");
    auto outcome = wait(photos::PHPhotoLibrary::shared(), [&](auto completion) {
        PhotoLibraryManager().saveVideos({held(movie)}, photos::PHAssetResourceType::video, somewhere(), completion);
    });
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_FALSE(outcome.result);
    EXPECT_NE(outcome.result.error().localizedDescription().find("Permission denied"), std::string::npos)
        << outcome.result.error().localizedDescription();
    EXPECT_EQ(readFile(movie), "movie");
    EXPECT_TRUE(filesIn(folder).empty());
}

// A movie whose name was removed from the temporary folder while it was recorded (a cleaner
// emptying the user's cache) used to fail its save with "does not exist", and the movie was gone
// with the program; one whose name another file had taken got that file saved in its place. The
// library now copies the held file in whole wherever its name has gone, before the save or as the
// library moves it, and leaves whatever else has the name alone.
TEST(PhotoLibraryManagerTests, AHeldMovieIsSavedWholeWhateverBecameOfItsName)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& movie)> before; // done to the temporary folder before the save
        bool goesAsItIsMoved;                              // the name is removed as the library is about to move it
        std::optional<std::string> leftAtTheName;          // what stays at the name after the save
    } cases[] = {
        {"its name kept", {}, false, std::nullopt},
        {"its name removed", [](const fs::path& movie) { fs::remove(movie); }, false, std::nullopt},
        {"its folder removed", [](const fs::path& movie) { fs::remove_all(movie.parent_path()); }, false, std::nullopt},
        {"its name given to another file",
            [](const fs::path& movie) {
                fs::remove(movie);
                writeFile(movie, "another file");
            },
            false, "another file"},
        {"its name removed as the library moves it", {}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = testing_support::makeTempDir("library");
        auto library = photos::PHPhotoLibrary::create([root] { return photos::PHLibraryFolders{root / "photos", root / "videos"}; });
        const std::string bytes = movieBytes(c.name[5]);
        auto movie = recorded(bytes);
        const fs::path path = movie->path();
        if (c.before)
            c.before(path);
        library->setStepHookForTesting([&](photos::PHPhotoLibrary::SaveStep step) {
            if (c.goesAsItIsMoved && step == photos::PHPhotoLibrary::SaveStep::moving)
                fs::remove(path);
        });

        auto outcome = wait(library, [&](auto completion) {
            PhotoLibraryManager(library).saveVideos({movie}, photos::PHAssetResourceType::video, std::nullopt, completion);
        });
        ASSERT_TRUE(outcome.result) << outcome.result.error().localizedDescription();
        ASSERT_EQ(outcome.result->assets.size(), 1u);
        EXPECT_TRUE(readFile(outcome.result->assets[0]) == bytes) << "the movie is not in the library whole";
        EXPECT_EQ(filesIn(root / "videos"), outcome.result->assets) << "a hidden file of the save stays";
        if (c.leftAtTheName)
            EXPECT_EQ(readFile(path), *c.leftAtTheName);
        else
            EXPECT_FALSE(fs::exists(path));
    }
}

// With no room in the library for the copy of a movie whose name is gone, the save fails saying
// so, and the whole save adds nothing: a movie of the same save that still has its name is back at
// it, and the one without stays whole in its held file, so that a save once there is room takes
// it.
TEST(PhotoLibraryManagerTests, NoRoomForTheCopyOfAMovieWithoutANameIsSaidAndNothingIsLost)
{
    const fs::path root = testing_support::makeTempDir("library");
    auto library = photos::PHPhotoLibrary::create([root] { return photos::PHLibraryFolders{root / "photos", root / "videos"}; });
    const std::string named = movieBytes('n'), nameless = movieBytes('x');
    auto first = recorded(named);
    auto second = recorded(nameless);
    fs::remove(second->path());
    photos::setAvailableSpaceForTesting([](const fs::path&) { return std::optional<std::uint64_t>(1'000'000); });

    auto outcome = wait(library, [&](auto completion) {
        PhotoLibraryManager(library).saveVideos({first, second}, photos::PHAssetResourceType::video, std::nullopt, completion);
    });
    photos::setAvailableSpaceForTesting({});
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().domain(), photos::PHPhotosErrorDomain);
    EXPECT_EQ(outcome.result.error().code(), static_cast<long>(photos::PHPhotosErrorCode::notEnoughSpace));
    const std::string said = outcome.result.error().localizedDescription();
    EXPECT_EQ(said, "There is no room in \"" + (root / "videos").string() + "\" for the movie \"" + second->path().string()
        + "\" (2500000 bytes): 1000000 bytes are free there. Its file in the temporary folder was removed while it was recorded, "
          "so it can only be copied into the library, and the copy does not fit.");
    EXPECT_TRUE(filesIn(root / "videos").empty());
    EXPECT_TRUE(readFile(first->path()) == named) << "the movie that had its name is not back at it";
    EXPECT_TRUE(contentsOf(second) == nameless);

    auto again = wait(library, [&](auto completion) {
        PhotoLibraryManager(library).saveVideos({second}, photos::PHAssetResourceType::video, std::nullopt, completion);
    });
    ASSERT_TRUE(again.result) << again.result.error().localizedDescription();
    EXPECT_TRUE(readFile(again.result->assets.at(0)) == nameless);
}
