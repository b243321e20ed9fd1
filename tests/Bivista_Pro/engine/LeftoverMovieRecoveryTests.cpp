#include "Bivista_Pro/engine/LeftoverMovieRecovery.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <set>

#include "VeRorere/FileIndexManager.h"
#include "VeRorere/MovieMetadata.h"
#include "VeRorere/TemporaryMovie.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/AVOutputSettings.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "tests/Bivista_Pro/engine/FinishedMovie.h"
#include "tests/support/TempHome.h"
#include "tests/support/MovieReader.h"
#include "support/LogCapture.h"

using bivista::LeftoverMovieRecovery;
namespace fs = std::filesystem;

namespace {

fs::path temporaryFolder() { return verorere::FileIndexManager::temporaryDirectory().value(); }

bool present(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (present(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Saves through a real library over test folders; notes the order of the saves and fails those
// it is told to fail, as a library without access would.
class NotingManager : public verorere::PhotoLibraryManager {
public:
    struct Log {
        std::mutex mutex;
        std::vector<std::string> saved; // file names, in the order they were handed over
        std::set<std::string> failing;
    };
    NotingManager(std::shared_ptr<photos::PHPhotoLibrary> library, std::shared_ptr<Log> log)
        : PhotoLibraryManager(library), m_library(std::move(library)), m_log(std::move(log))
    {
    }
    void saveVideos(std::vector<Movie> movies, photos::PHAssetResourceType type,
        std::optional<corelocation::CLLocation> location, Completion completion) override
    {
        std::string name = movies.front()->path().filename();
        {
            std::lock_guard lock(m_log->mutex);
            m_log->saved.push_back(name);
            if (m_log->failing.contains(name)) {
                m_library->queue()->async([completion] { completion(std::unexpected(accessDeniedError())); });
                return;
            }
        }
        PhotoLibraryManager::saveVideos(std::move(movies), type, std::move(location), std::move(completion));
    }

private:
    std::shared_ptr<photos::PHPhotoLibrary> m_library;
    std::shared_ptr<Log> m_log;
};

// A top-level box of a movie file: its type, where it starts and its size.
struct Box {
    std::string type;
    std::size_t at = 0;
    std::size_t size = 0;
};

std::vector<Box> boxesOf(const std::string& bytes)
{
    auto number = [&bytes](std::size_t at, int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        return value;
    };
    std::vector<Box> boxes;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = number(at, 4);
        if (size == 1)
            size = number(at + 8, 8);
        if (size < 8 || at + size > bytes.size())
            break;
        boxes.push_back({bytes.substr(at + 4, 4), at, static_cast<std::size_t>(size)});
        at += size;
    }
    return boxes;
}

struct RecoveryRig {
    fs::path libraryRoot = testing_support::makeTempDir("library");
    std::shared_ptr<photos::PHPhotoLibrary> library = photos::PHPhotoLibrary::create([root = libraryRoot] {
        return photos::PHLibraryFolders{root / "photos", root / "videos"};
    });
    std::shared_ptr<NotingManager::Log> saves = std::make_shared<NotingManager::Log>();
    std::shared_ptr<foundation::DispatchQueue> queue = foundation::DispatchQueue::create("recovery test");
    std::optional<LeftoverMovieRecovery::Outcome> outcome;
    std::mutex outcomeMutex;

    LeftoverMovieRecovery::Environment environment(std::function<bool(const fs::path&)> isInUse = {})
    {
        LeftoverMovieRecovery::Environment env;
        env.makePhotoLibraryManager = [library = library, saves = saves] {
            return std::make_shared<NotingManager>(library, saves);
        };
        env.isInUse = std::move(isInUse);
        env.queue = queue;
        return env;
    }
    LeftoverMovieRecovery::Finished finished()
    {
        return [this](const LeftoverMovieRecovery::Outcome& o) {
            std::lock_guard lock(outcomeMutex);
            outcome = o;
        };
    }
    bool done()
    {
        std::lock_guard lock(outcomeMutex);
        return outcome.has_value();
    }
    void settle(foundation::ManualRunLoop& loop)
    {
        // Saves hop between the library's queue and ours; settle both until the recovery ends.
        for (int i = 0; i < 100 && !done(); ++i)
            loop.drain({queue, library->queue()});
    }
    std::vector<fs::path> libraryMovies() { return filesIn(libraryRoot / "videos"); }
};

} // namespace

// One look at a leftover tells whether it plays and when it was made (the recovery opens each
// leftover once).
TEST(LeftoverMovieRecoveryTests, OneLookTellsPlayableMoviesFromJunkAndWhenTheyWereMade)
{
    const foundation::Date made{1'780'000'000.0};
    auto folder = testing_support::makeTempDir("probe");
    testing_support::writeFinishedMovie(folder / "movie.mov", 12, {verorere::creationDateMetadataItem(made)});
    testing_support::writeFinishedMovie(folder / "undated.mov", 12); // as an older build left them
    testing_support::writeFile(folder / "junk.mov", "not a movie at all");
    testing_support::writeFile(folder / "empty.mov", "");
    // A movie cut off in the middle, as a killed recording leaves it: its first fragments play.
    fs::copy_file(folder / "movie.mov", folder / "cut.mov");
    fs::resize_file(folder / "cut.mov", fs::file_size(folder / "movie.mov") * 3 / 4);
    // The same cut before the first picture is complete.
    fs::copy_file(folder / "movie.mov", folder / "headOnly.mov");
    fs::resize_file(folder / "headOnly.mov", 400);

    struct Case {
        const char* name;
        bool playable;
        std::optional<foundation::Date> made;
    } cases[] = {
        {"movie.mov", true, made},
        {"cut.mov", true, made},
        {"undated.mov", true, std::nullopt},
        {"junk.mov", false, std::nullopt},
        {"empty.mov", false, std::nullopt},
        {"missing.mov", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto look = LeftoverMovieRecovery::glance(folder / c.name);
        EXPECT_EQ(look.showsAPicture, c.playable);
        EXPECT_EQ(look.creationDate, c.made);
    }
    EXPECT_FALSE(LeftoverMovieRecovery::glance(folder / "headOnly.mov").showsAPicture);

    // Another writer's movie carries only its header's creation time.
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        return;
    const std::string remux = "ffmpeg -nostdin -v error -i '" + (folder / "undated.mov").string()
        + "' -c copy -metadata creation_time=2026-05-28T20:26:40Z '" + (folder / "other.mov").string() + "'";
    ASSERT_EQ(std::system(remux.c_str()), 0);
    const auto other = LeftoverMovieRecovery::glance(folder / "other.mov");
    EXPECT_TRUE(other.showsAPicture);
    EXPECT_EQ(other.creationDate, made);
}

TEST(LeftoverMovieRecoveryTests, SavesEveryPlayableMovieInOrderMovesJunkAsideAndLeavesANewRecordingAlone)
{
    auto tmp = temporaryFolder();
    testing_support::writeFinishedMovie(tmp / "BV_0002.mov", 20);
    testing_support::writeFinishedMovie(tmp / "BV_0001.mov", 10);
    testing_support::writeFile(tmp / "BV_0003.mov", "junk left by a crash before the first fragment");
    testing_support::writeFinishedMovie(tmp / "BV_0004.mov", 5);
    testing_support::writeFinishedMovie(tmp / "BV_0006.mov", 7); // the recording in progress, by the caller's word
    testing_support::writeFinishedMovie(tmp / "BV_0007.mov", 9); // another process is still writing into it

    foundation::ManualRunLoop loop;
    RecoveryRig rig;
    auto log = testing_support::LogCapture::install();
    auto recovery = LeftoverMovieRecovery::start(
        rig.environment([&](const fs::path& path) { return path.filename() == "BV_0006.mov"; }), rig.finished());
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->listedFiles(), (std::vector<fs::path>{tmp / "BV_0001.mov", tmp / "BV_0002.mov", tmp / "BV_0003.mov",
                                           tmp / "BV_0004.mov", tmp / "BV_0006.mov", tmp / "BV_0007.mov"}));

    // Within the delay a recording starts: its file is not among those listed.
    verorere::FileIndexManager index("BV");
    index.setIndex(4);
    auto recording = index.nextMovieFile();
    ASSERT_TRUE(recording);
    ASSERT_EQ(recording->path().filename(), "BV_0005.mov");
    {
        std::FILE* growing = std::fopen((tmp / "BV_0007.mov").c_str(), "ab");
        ASSERT_TRUE(growing);
        std::fputs("more", growing);
        std::fclose(growing);
    }

    loop.advance(4.9);
    loop.drain({rig.queue, rig.library->queue()});
    EXPECT_FALSE(rig.done());
    EXPECT_EQ(filesIn(tmp).size(), 7u);

    loop.advance(0.1);
    rig.settle(loop);
    ASSERT_TRUE(rig.done());
    const auto& outcome = *rig.outcome;

    EXPECT_EQ(rig.saves->saved, (std::vector<std::string>{"BV_0001.mov", "BV_0002.mov", "BV_0004.mov"}));
    EXPECT_EQ(outcome.saved, (std::vector<fs::path>{tmp / "BV_0001.mov", tmp / "BV_0002.mov", tmp / "BV_0004.mov"}));
    auto movies = rig.libraryMovies();
    ASSERT_EQ(movies.size(), 3u);
    std::multiset<std::size_t> frames;
    for (const auto& movie : movies)
        frames.insert(testing_support::videoPacketTimes(movie).size());
    EXPECT_EQ(frames, (std::multiset<std::size_t>{5, 10, 20}));
    // Each saved movie's file in the library, as the library named it, in saving order.
    ASSERT_EQ(outcome.imported.size(), 3u);
    std::vector<std::size_t> importedFrames;
    for (const auto& movie : outcome.imported)
        importedFrames.push_back(testing_support::videoPacketTimes(movie).size());
    EXPECT_EQ(importedFrames, (std::vector<std::size_t>{10, 20, 5}));

    auto aside = LeftoverMovieRecovery::asideDirectory() / "BV_0003.mov";
    EXPECT_EQ(outcome.movedAside, std::vector<fs::path>{aside});
    EXPECT_EQ(testing_support::readFile(aside), "junk left by a crash before the first fragment");
    EXPECT_EQ(outcome.untouched, (std::vector<fs::path>{tmp / "BV_0006.mov", tmp / "BV_0007.mov"}));
    EXPECT_TRUE(outcome.kept.empty());

    // Left in the temporary folder: the recording started meanwhile, the one in progress and the
    // growing one, each exactly as it was.
    EXPECT_EQ(filesIn(tmp), (std::vector<fs::path>{tmp / "BV_0005.mov", tmp / "BV_0006.mov", tmp / "BV_0007.mov"}));
    EXPECT_EQ(fs::file_size(tmp / "BV_0005.mov"), 0u);
    EXPECT_EQ(testing_support::videoPacketTimes(tmp / "BV_0006.mov").size(), 7u);

    EXPECT_EQ(log->consoleLines(), std::vector<std::string>{"No playable video in " + foundation::URL::fileURL(tmp / "BV_0003.mov").absoluteString()
                                       + "; moved to " + foundation::URL::fileURL(aside).absoluteString()});
    // Each recovered movie leaves a line of its own.
    for (const char* name : {"BV_0001.mov", "BV_0002.mov", "BV_0004.mov"})
        EXPECT_TRUE(log->contains("Recovered " + foundation::URL::fileURL(tmp / name).absoluteString()
            + ", left by an earlier run, into the photo library."))
            << name;
}

TEST(LeftoverMovieRecoveryTests, FailedSaveKeepsItsFileAndTheOthersAreStillSaved)
{
    auto tmp = temporaryFolder();
    testing_support::writeFinishedMovie(tmp / "BV_0011.mov", 6);
    testing_support::writeFinishedMovie(tmp / "BV_0012.mov", 8);
    testing_support::writeFinishedMovie(tmp / "BV_0013.mov", 4);

    foundation::ManualRunLoop loop;
    RecoveryRig rig;
    rig.saves->failing = {"BV_0012.mov"};
    auto log = testing_support::LogCapture::install();
    ASSERT_TRUE(LeftoverMovieRecovery::start(rig.environment(), rig.finished()));
    loop.advance(LeftoverMovieRecovery::kRecoveryDelay);
    rig.settle(loop);
    ASSERT_TRUE(rig.done());

    EXPECT_EQ(rig.saves->saved, (std::vector<std::string>{"BV_0011.mov", "BV_0012.mov", "BV_0013.mov"}));
    EXPECT_EQ(rig.outcome->kept, std::vector<fs::path>{tmp / "BV_0012.mov"});
    EXPECT_EQ(rig.outcome->failures, std::vector<std::string>{"The movie " + (tmp / "BV_0012.mov").string()
                                         + ", left by an earlier run, could not be saved: "
                                         + verorere::PhotoLibraryManager::accessDeniedError().localizedDescription()});
    EXPECT_EQ(filesIn(tmp), std::vector<fs::path>{tmp / "BV_0012.mov"});
    EXPECT_EQ(testing_support::videoPacketTimes(tmp / "BV_0012.mov").size(), 8u);
    EXPECT_EQ(rig.libraryMovies().size(), 2u);
    EXPECT_EQ(log->consoleLines(),
        std::vector<std::string>{"Processed tmp files failed " + verorere::PhotoLibraryManager::accessDeniedError().description()});
}

TEST(LeftoverMovieRecoveryTests, LibraryWithoutAccessKeepsEveryMovie)
{
    auto tmp = temporaryFolder();
    testing_support::writeFinishedMovie(tmp / "BV_0021.mov", 4);
    testing_support::writeFinishedMovie(tmp / "BV_0022.mov", 4);
    ::setenv(foundation::PlatformSettings::environmentVariable("photoLibraryAuthorization").c_str(), "denied", 1);

    foundation::ManualRunLoop loop;
    RecoveryRig rig;
    ASSERT_TRUE(LeftoverMovieRecovery::start(rig.environment(), rig.finished()));
    loop.advance(LeftoverMovieRecovery::kRecoveryDelay);
    rig.settle(loop);
    ::unsetenv(foundation::PlatformSettings::environmentVariable("photoLibraryAuthorization").c_str());
    ASSERT_TRUE(rig.done());
    EXPECT_EQ(rig.outcome->kept, (std::vector<fs::path>{tmp / "BV_0021.mov", tmp / "BV_0022.mov"}));
    EXPECT_EQ(filesIn(tmp).size(), 2u);
    EXPECT_TRUE(rig.libraryMovies().empty());
}

// A recording that stands still (a stopped process, a machine asleep) leaves its movie unchanged
// for longer than the recovery's delay: the next start used to take it as abandoned and moved it
// into the library under the recording's feet. A held file is left alone, however old; and a file
// that one start is saving is held by it, so that a second start at the same time leaves it too.
TEST(LeftoverMovieRecoveryTests, HeldMoviesAreLeftAloneAndTwoStartsSaveALeftoverOnce)
{
    auto tmp = temporaryFolder();
    testing_support::writeFinishedMovie(tmp / "BV_0031.mov", 6); // left by a crash
    testing_support::writeFinishedMovie(tmp / "BV_0032.mov", 8); // a recording that stands still
    auto recording = verorere::TemporaryMovie::claim(tmp / "BV_0032.mov");
    ASSERT_TRUE(recording);
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"BV_0031.mov", "BV_0032.mov"})
        fs::last_write_time(tmp / name, hourAgo);

    foundation::ManualRunLoop loop;
    RecoveryRig rig;
    struct Start {
        std::mutex mutex;
        std::optional<LeftoverMovieRecovery::Outcome> outcome;
        bool done()
        {
            std::lock_guard lock(mutex);
            return outcome.has_value();
        }
    };
    auto startOne = [&rig](Start& start) {
        return LeftoverMovieRecovery::start(rig.environment(), [&start](const LeftoverMovieRecovery::Outcome& o) {
            std::lock_guard lock(start.mutex);
            start.outcome = o;
        });
    };
    Start first, second;
    ASSERT_TRUE(startOne(first));
    ASSERT_TRUE(startOne(second));
    // The library is slow to answer: the first start is still saving when the second looks.
    rig.library->queue()->suspend();
    loop.advance(LeftoverMovieRecovery::kRecoveryDelay);
    loop.drain({rig.queue});
    EXPECT_TRUE(verorere::TemporaryMovie::isHeld(tmp / "BV_0031.mov"));
    rig.library->queue()->resume();
    for (int i = 0; i < 100 && !first.done(); ++i)
        loop.drain({rig.queue, rig.library->queue()});
    ASSERT_TRUE(first.done() && second.done());

    EXPECT_EQ(first.outcome->saved, std::vector<fs::path>{tmp / "BV_0031.mov"});
    EXPECT_EQ(first.outcome->untouched, std::vector<fs::path>{tmp / "BV_0032.mov"});
    EXPECT_TRUE(second.outcome->saved.empty());
    EXPECT_EQ(second.outcome->untouched, (std::vector<fs::path>{tmp / "BV_0031.mov", tmp / "BV_0032.mov"}));
    EXPECT_EQ(rig.libraryMovies().size(), 1u);
    EXPECT_EQ(filesIn(tmp), std::vector<fs::path>{tmp / "BV_0032.mov"});
    EXPECT_EQ(testing_support::videoPacketTimes(tmp / "BV_0032.mov").size(), 8u);

    // Its recording gone without saving it, the movie is a leftover like any other.
    recording.reset();
    Start third;
    ASSERT_TRUE(startOne(third));
    loop.advance(LeftoverMovieRecovery::kRecoveryDelay);
    for (int i = 0; i < 100 && !third.done(); ++i)
        loop.drain({rig.queue, rig.library->queue()});
    ASSERT_TRUE(third.done());
    EXPECT_EQ(third.outcome->saved, std::vector<fs::path>{tmp / "BV_0032.mov"});
    EXPECT_EQ(rig.libraryMovies().size(), 2u);
}

// Earlier versions recorded into the cache folder, which this one no longer does. A movie they
// left there is still recovered; one an older build still records (held) is left to it, and keeps
// the folder; the folder goes once the recovery has emptied it, and a start that finds none does
// not make one.
TEST(LeftoverMovieRecoveryTests, TheFolderEarlierVersionsRecordedIntoIsRecoveredAndGoesOnceEmpty)
{
    const fs::path earlier = verorere::FileIndexManager::earlierTemporaryDirectory();
    foundation::ManualRunLoop loop;
    {
        RecoveryRig rig;
        EXPECT_FALSE(LeftoverMovieRecovery::start(rig.environment(), rig.finished()));
        EXPECT_FALSE(present(earlier));
    }
    fs::create_directories(earlier);
    fs::permissions(earlier, fs::perms::owner_all);
    testing_support::writeFinishedMovie(earlier / "BV_0001.mov", 10); // left by an older build's crash
    testing_support::writeFinishedMovie(earlier / "BV_0002.mov", 12); // an older build still recording
    auto older = verorere::TemporaryMovie::claim(earlier / "BV_0002.mov");
    ASSERT_TRUE(older);

    auto recover = [&loop]() -> std::optional<LeftoverMovieRecovery::Outcome> {
        RecoveryRig rig;
        if (!LeftoverMovieRecovery::start(rig.environment(), rig.finished()))
            return std::nullopt;
        loop.advance(LeftoverMovieRecovery::kRecoveryDelay);
        rig.settle(loop);
        return rig.outcome;
    };
    auto first = recover();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->saved, std::vector<fs::path>{earlier / "BV_0001.mov"});
    EXPECT_EQ(first->untouched, std::vector<fs::path>{earlier / "BV_0002.mov"});
    EXPECT_EQ(filesIn(earlier), std::vector<fs::path>{earlier / "BV_0002.mov"});
    EXPECT_EQ(testing_support::videoPacketTimes(earlier / "BV_0002.mov").size(), 12u);

    older.reset();
    auto log = testing_support::LogCapture::install();
    auto second = recover();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->saved, std::vector<fs::path>{earlier / "BV_0002.mov"});
    EXPECT_FALSE(present(earlier));
    EXPECT_TRUE(present(earlier.parent_path()));
    EXPECT_TRUE(log->contains("Removed " + foundation::URL::fileURL(earlier).absoluteString()
        + ", the temporary folder of earlier versions, now empty."));
}

// A recording killed in the middle of a fragment leaves it torn: a movie that ends a few thousand
// bytes short of what its last fragment declares, whose last picture the decoder reports cut short
// ("Invalid NAL unit size"). The recovery saves such a movie up to its last whole fragment (where
// that is for every place a cut may fall is the movie reader's test); a whole movie is saved as it
// is.
TEST(LeftoverMovieRecoveryTests, ARecoveredMovieEndsWithItsLastWholeFragment)
{
    const fs::path finished = testing_support::makeTempDir("finished") / "finished.mov";
    testing_support::writeFinishedMovie(finished, 60);
    const std::string bytes = testing_support::readFile(finished);
    const auto boxes = boxesOf(bytes);
    ASSERT_FALSE(boxes.empty());
    ASSERT_EQ(boxes.back().at + boxes.back().size, bytes.size());
    std::size_t lastMoof = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].type == "moof")
            lastMoof = i;
    ASSERT_GT(lastMoof, 2u) << "the fixture needs fragments before the last";
    ASSERT_EQ(boxes[lastMoof + 1].type, "mdat");
    ASSERT_EQ(boxes.back().type, "mfra");
    const Box& moof = boxes[lastMoof];
    const Box& mdat = boxes[lastMoof + 1];

    struct Case {
        const char* cut;
        std::size_t size; // of the file the recording left
        std::size_t kept; // of the movie in the library
    } cases[] = {
        {"inside the last fragment's data", mdat.at + mdat.size - 3717, moof.at},
        {"nowhere", bytes.size(), bytes.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("cut ") + c.cut);
        const fs::path leftover = temporaryFolder() / "BV_0041.mov";
        testing_support::writeFile(leftover, bytes.substr(0, c.size));
        foundation::ManualRunLoop loop;
        RecoveryRig rig;
        ASSERT_TRUE(LeftoverMovieRecovery::start(rig.environment(), rig.finished()));
        loop.advance(LeftoverMovieRecovery::kRecoveryDelay);
        rig.settle(loop);
        ASSERT_TRUE(rig.done());
        ASSERT_EQ(rig.outcome->imported.size(), 1u);

        const fs::path saved = rig.outcome->imported.front();
        const std::string content = testing_support::readFile(saved);
        EXPECT_EQ(content.size(), c.kept);
        EXPECT_TRUE(content == bytes.substr(0, c.kept)) << "the movie was changed otherwise than cut";
        auto topLevel = testing_support::topLevelBoxes(saved);
        EXPECT_TRUE(topLevel) << topLevel.error().localizedDescription();
        auto pictures = testing_support::decodePictures(saved, testing_support::PictureFormat::stored, 1000);
        ASSERT_TRUE(pictures) << pictures.error().localizedDescription();
        EXPECT_EQ(pictures->size(), testing_support::videoPacketTimes(saved).size());
        EXPECT_GE(pictures->size(), 15u);
        if (auto complaints = testing_support::ffmpegComplaints(saved)) {
            EXPECT_EQ(*complaints, "");
        }
        fs::remove(saved);
    }
}

// A movie torn before its first whole fragment has nothing to play: it is set aside as it was
// left, every byte of it, not cut down to its first boxes.
TEST(LeftoverMovieRecoveryTests, AMovieTornBeforeItsFirstFragmentIsSetAsideWhole)
{
    const fs::path finished = testing_support::makeTempDir("finished") / "finished.mov";
    testing_support::writeFinishedMovie(finished, 60);
    const std::string bytes = testing_support::readFile(finished);
    const auto boxes = boxesOf(bytes);
    const auto firstMoof = std::find_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.type == "moof"; });
    ASSERT_NE(firstMoof, boxes.end());
    const std::string torn = bytes.substr(0, firstMoof->at + firstMoof->size + 100); // inside its data
    testing_support::writeFile(temporaryFolder() / "BV_0042.mov", torn);

    foundation::ManualRunLoop loop;
    RecoveryRig rig;
    ASSERT_TRUE(LeftoverMovieRecovery::start(rig.environment(), rig.finished()));
    loop.advance(LeftoverMovieRecovery::kRecoveryDelay);
    rig.settle(loop);
    ASSERT_TRUE(rig.done());
    const fs::path aside = LeftoverMovieRecovery::asideDirectory() / "BV_0042.mov";
    ASSERT_EQ(rig.outcome->movedAside, std::vector<fs::path>{aside});
    EXPECT_TRUE(testing_support::readFile(aside) == torn) << "the unplayable movie was changed";
}

// A movie recovered days after it was made keeps the name of its making: the date its recorder put
// into it, or, for a movie of an older build that carries none, when it was last written to.
TEST(LeftoverMovieRecoveryTests, ARecoveredMovieIsNamedAfterItsMakingNotItsRecovery)
{
    const foundation::Date made{1'780'000'000.0};
    const foundation::Date lastWritten{1'779'900'000.0};
    const foundation::Date recovered{1'780'300'000.0};
    auto tmp = temporaryFolder();
    testing_support::writeFinishedMovie(tmp / "BV_0031.mov", 6, {verorere::creationDateMetadataItem(made)});
    testing_support::writeFinishedMovie(tmp / "BV_0032.mov", 6);
    const timespec times[2] = {{std::time_t(lastWritten.timeIntervalSince1970), 0}, {std::time_t(lastWritten.timeIntervalSince1970), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "BV_0032.mov").c_str(), times, 0), 0);

    foundation::ManualRunLoop loop;
    loop.clock().setWall(recovered);
    RecoveryRig rig;
    auto recovery = LeftoverMovieRecovery::start(rig.environment(), rig.finished());
    ASSERT_TRUE(recovery);
    loop.advance(LeftoverMovieRecovery::kRecoveryDelay);
    rig.settle(loop);
    ASSERT_TRUE(rig.done());

    auto nameAt = [](foundation::Date date) {
        const auto seconds = std::time_t(date.timeIntervalSince1970);
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[64];
        std::strftime(text, sizeof text, "Bivista %Y-%m-%d %H-%M-%S.mov", &local);
        return std::string(text);
    };
    ASSERT_EQ(rig.outcome->imported.size(), 2u);
    EXPECT_EQ(rig.outcome->imported[0].filename(), nameAt(made));
    EXPECT_EQ(rig.outcome->imported[1].filename(), nameAt(lastWritten));
}

TEST(LeftoverMovieRecoveryTests, NothingLeftOverSchedulesNothing)
{
    foundation::ManualRunLoop loop;
    RecoveryRig rig;
    testing_support::writeFile(temporaryFolder() / "notes.txt", "not a movie");
    EXPECT_EQ(LeftoverMovieRecovery::start(rig.environment(), rig.finished()), nullptr);
}

// Files a crash leaves before the first fragment used to pile up in the "unplayable" folder for
// ever: a week is kept, and the newest few whatever their age.
TEST(LeftoverMovieRecoveryTests, TheUnplayableFolderKeepsAWeekAndTheNewestFew)
{
    foundation::ManualRunLoop loop;
    const fs::path aside = LeftoverMovieRecovery::asideDirectory();
    fs::create_directories(aside);
    const double now = foundation::Clock::current().wallNow().timeIntervalSince1970;
    const double day = 24 * 3600;
    struct Case {
        const char* name;
        double age;
        bool kept;
    } cases[] = {
        {"BV_0010.mov", 0.5 * day, true}, {"BV_0011.mov", 6.9 * day, true}, {"BV_0012.mov", 20 * day, true}, // the newest three
        {"BV_0013.mov", 21 * day, false}, {"BV_0014.mov", 90 * day, false},
    };
    auto leave = [&](const std::string& name, double age) {
        testing_support::writeFile(aside / name, "header only");
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(now - age);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, (aside / name).c_str(), times, 0), 0);
    };
    for (const auto& c : cases)
        leave(c.name, c.age);
    RecoveryRig rig;
    EXPECT_EQ(LeftoverMovieRecovery::start(rig.environment(), rig.finished()), nullptr);
    for (const auto& c : cases)
        EXPECT_EQ(present(aside / c.name), c.kept) << c.name;

    // With more than a few younger than a week, all of those stay and the older one goes.
    for (int i = 0; i < 5; ++i)
        leave("BV_002" + std::to_string(i) + ".mov", (i + 1) * day);
    LeftoverMovieRecovery::start(rig.environment(), rig.finished());
    EXPECT_EQ(filesIn(aside).size(), 7u);
    EXPECT_FALSE(present(aside / "BV_0012.mov"));
}
