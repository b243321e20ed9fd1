#include "Bivista_Pro/engine/LeftoverMovieRecovery.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <set>
#include <thread>

#include "VeRorere/FileIndexManager.h"
#include "VeRorere/TemporaryMovie.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/AVOutputSettings.h"
#include "platform/foundation/Paths.h"
#include "tests/Bivista_Pro/engine/RecordProgramRun.h"
#include "tests/Bivista_Pro/engine/FinishedMovie.h"
#include "tests/support/MovieReader.h"
#include "tests/support/PrivateTmpfs.h"
#include "tests/support/TempHome.h"
#include "tests/support/programs/LibrarySaverRun.h"

using bivista::LeftoverMovieRecovery;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path programPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "bivista-record"; }

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        files.push_back(entry.path());
    return files;
}

std::vector<fs::path> moviesIn(const fs::path& folder)
{
    std::vector<fs::path> movies;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".mov")
            movies.push_back(entry.path());
    return movies;
}

} // namespace

// A recording killed after five seconds leaves fragmented movies; the recovery of the next start
// saves them, playable and at least three seconds long (what a kill loses: the pictures still
// queued at the writers, up to 0.4 s, and the fragment under way, up to 0.5 s), and leaves alone a recording that started
// in the meantime. Real time: the recorder runs as its own process, the recovery waits its five
// seconds on the system clock.
TEST(LeftoverMovieRecoveryE2ETests, KilledRecordingIsSavedAndARecordingStartedMeanwhileIsLeftAlone)
{
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    const fs::path tmp = verorere::FileIndexManager::temporaryDirectory().value();
    const fs::path errors = testing_support::makeTempDir("record") / "stderr.txt";

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::freopen(errors.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        ::execl(programPath().c_str(), "bivista-record", "--seconds", "60", "--outputs", "composite,back,front", nullptr);
        ::_exit(127);
    }
    // Five seconds of recording, counted from the first movie file.
    bool recording = testing_support::waitFor([&] { return !moviesIn(tmp).empty(); }, std::chrono::seconds(30));
    if (recording)
        std::this_thread::sleep_for(std::chrono::seconds(5));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(recording) << testing_support::readFile(errors);
    auto leftovers = moviesIn(tmp);
    ASSERT_FALSE(leftovers.empty());

    std::atomic<bool> finished{false};
    LeftoverMovieRecovery::Outcome outcome;
    const auto started = Clock::now();
    auto recovery = LeftoverMovieRecovery::start(LeftoverMovieRecovery::Environment{}, [&](const auto& o) {
        outcome = o;
        finished = true;
    });
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->listedFiles().size(), leftovers.size());

    // A new recording starts within the five seconds and is still being written when they end.
    verorere::FileIndexManager index("BV");
    auto movie = index.nextMovieFile();
    ASSERT_TRUE(movie);
    const fs::path fresh = movie->path();
    auto writer = avfoundation::AVAssetWriter::create(movie->url()).value();
    auto video = avfoundation::AVAssetWriterInput::create(avfoundation::AVMediaType::video,
        avfoundation::recommendedVideoSettings(160, 120));
    video->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE(writer->add(video));
    ASSERT_TRUE(writer->startWriting());
    const auto t0 = coremedia::CMTimeMake(1'000'000'000, 1'000'000'000);
    writer->startSession(t0);
    int frame = 0;
    while (!finished && Clock::now() - started < std::chrono::seconds(30)) {
        if (video->isReadyForMoreMediaData())
            video->append(testing_support::syntheticFrame(160, 120, frame, coremedia::CMTimeAdd(t0, coremedia::CMTimeMake(frame, 30))));
        ++frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_TRUE(finished.load());
    std::printf("recovered %zu leftover movies in %.1f s\n", outcome.saved.size(), took);
    EXPECT_LT(took, 10.0);

    EXPECT_EQ(outcome.saved.size(), leftovers.size());
    EXPECT_TRUE(outcome.kept.empty());
    EXPECT_TRUE(outcome.movedAside.empty());
    auto saved = moviesIn(foundation::Paths::videosDir() / "Bivista");
    ASSERT_EQ(saved.size(), leftovers.size());
    for (const auto& movie : saved) {
        SCOPED_TRACE(movie);
        EXPECT_GE(testing_support::trackEnds(movie).video, 3.0);
    }

    // The recording of the meantime is the only movie left, and it finishes as a whole movie.
    EXPECT_EQ(moviesIn(tmp), std::vector<fs::path>{fresh});
    std::atomic<bool> done{false};
    writer->finishWriting([&] { done = true; });
    ASSERT_TRUE(testing_support::waitFor([&] { return done.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(writer->status(), avfoundation::AVAssetWriterStatus::completed);
    EXPECT_GE(testing_support::videoPacketTimes(fresh).size(), 100u);
}

// The same through the program twice: the second run's set-up recovers what the killed run left,
// within ten seconds of its start, while its own recording (begun inside the recovery's delay) is
// saved whole beside them.
TEST(LeftoverMovieRecoveryE2ETests, TheNextRunOfTheRecorderSavesTheKilledRecording)
{
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    const fs::path tmp = verorere::FileIndexManager::temporaryDirectory().value();
    const fs::path library = foundation::Paths::videosDir() / "Bivista";
    const fs::path logs = testing_support::makeTempDir("record");

    auto launch = [&](const char* seconds, const char* log) {
        pid_t child = ::fork();
        if (child == 0) {
            std::freopen((logs / log).c_str(), "w", stderr);
            std::freopen("/dev/null", "w", stdout);
            ::execl(programPath().c_str(), "bivista-record", "--seconds", seconds, "--outputs", "composite", nullptr);
            ::_exit(127);
        }
        return child;
    };

    pid_t first = launch("60", "first.txt");
    ASSERT_GE(first, 0);
    bool recording = testing_support::waitFor([&] { return !moviesIn(tmp).empty(); }, std::chrono::seconds(30));
    if (recording)
        std::this_thread::sleep_for(std::chrono::seconds(5));
    ::kill(first, SIGKILL);
    int status = 0;
    ::waitpid(first, &status, 0);
    ASSERT_TRUE(recording) << testing_support::readFile(logs / "first.txt");
    const auto leftovers = moviesIn(tmp);
    ASSERT_EQ(leftovers.size(), 1u);

    const auto started = Clock::now();
    pid_t second = launch("8", "second.txt");
    ASSERT_GE(second, 0);
    const bool recovered = testing_support::waitFor([&] { return !moviesIn(library).empty(); }, std::chrono::seconds(10));
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    ::waitpid(second, &status, 0);
    ASSERT_TRUE(recovered) << testing_support::readFile(logs / "second.txt");
    std::printf("the leftover movie reached the library %.1f s after the second start\n", took);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing_support::readFile(logs / "second.txt");

    // Two movies: the killed recording (at least three seconds) and the second run's whole one.
    auto saved = moviesIn(library);
    ASSERT_EQ(saved.size(), 2u);
    std::vector<double> lengths;
    for (const auto& movie : saved)
        lengths.push_back(testing_support::trackEnds(movie).video);
    std::sort(lengths.begin(), lengths.end());
    EXPECT_GE(lengths[0], 3.0);
    EXPECT_GE(lengths[1], 7.0);
    EXPECT_TRUE(moviesIn(tmp).empty());
}

// A recorder that stands still for longer than the recovery's delay (stopped here with SIGSTOP; a
// machine asleep or starved does the same) used to lose its movies to the next start: the
// recovery took them as abandoned and moved them into the library while the recorder went on
// writing into them, and the recorder ended with an error, its movies cut to the pause. Now the
// next start leaves them alone and the recorder, continued, saves everything it recorded.
TEST(LeftoverMovieRecoveryE2ETests, AStoppedRecordersMoviesAreLeftToIt)
{
    const fs::path home = testing_support::makeTempDir("record-home");
    const fs::path tmp = testing_support::recordingFolder(home);
    const fs::path library = home / "Videos" / "Bivista";
    testing_support::RecordProgram first({"--seconds", "20", "--outputs", "composite,back,front"}, {}, home);
    ASSERT_TRUE(first.waitForError("startTime:", 30));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::kill(first.pid(), SIGSTOP);
    const auto stopped = moviesIn(tmp);
    ASSERT_EQ(stopped.size(), 3u);
    // What the movies hold when the recorder stops (their fragments so far).
    std::size_t writtenBeforeTheStop = 0;
    for (const auto& movie : stopped)
        writtenBeforeTheStop += testing_support::videoPacketTimes(movie).size();

    testing_support::RecordProgram second({"--seconds", "1"}, {}, home);
    auto next = second.wait(100);
    const auto leftWhileStopped = moviesIn(tmp).size();
    ::kill(first.pid(), SIGCONT);
    auto run = first.wait(100);

    EXPECT_EQ(next.exitStatus, 0) << next.errors;
    EXPECT_EQ(next.errors.find("Recovered"), std::string::npos) << next.errors;
    EXPECT_EQ(leftWhileStopped, 3u);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_TRUE(run.report["errors"].empty()) << run.report.dump();

    // Each movie in the library has every picture its recorder wrote, before the stop and after.
    std::set<std::string> ofTheSecond;
    for (const auto& path : next.report["saved"])
        ofTheSecond.insert(path.get<std::string>());
    std::multiset<std::int64_t> written, saved;
    for (const auto& movie : run.report["movies"])
        written.insert(movie["frames"].get<std::int64_t>());
    for (const auto& path : run.report["saved"])
        if (!ofTheSecond.contains(path.get<std::string>()))
            saved.insert(static_cast<std::int64_t>(testing_support::videoPacketTimes(path.get<std::string>()).size()));
    EXPECT_EQ(saved, written) << run.report.dump();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_GT(std::accumulate(written.begin(), written.end(), std::int64_t{0}), static_cast<std::int64_t>(writtenBeforeTheStop))
        << run.report.dump();
    EXPECT_EQ(moviesIn(library).size(), 4u);
    EXPECT_TRUE(moviesIn(tmp).empty());
}

// A save into a videos folder on another file system copies the movie. One killed after the copy
// got its name, before the temporary file was removed, used to leave the movie twice once the next
// start had recovered the temporary file; now that start finds it in the library already and only
// removes the temporary file. The videos folder is a file system of its own where the machine lets
// the test mount one, else the saver makes its renames fail as across file systems.
TEST(LeftoverMovieRecoveryE2ETests, AMovieWhoseSaveWasKilledAfterItsCopyWasNamedIsInTheLibraryOnce)
{
    const fs::path home = testing_support::makeTempDir("record-home");
    const fs::path tmp = testing_support::recordingFolder(home);
    const fs::path pictures = home / "Pictures" / "Bivista";
    const fs::path library = home / "Videos" / "Bivista";
    fs::create_directories(tmp);
    fs::permissions(tmp, fs::perms::owner_all);
    fs::create_directories(home / "Videos");
    testing_support::PrivateTmpfs other(home / "Videos", 256);
    if (!other.mounted())
        std::printf("the copy is made by the saver's renames failing: %s\n", other.problem().c_str());
    const fs::path movie = tmp / "BV_0001.mov";
    testing_support::writeFinishedMovie(movie, 45);
    const std::string recorded = testing_support::readFile(movie);

    ASSERT_EQ(testing_support::runLibrarySaver(pictures, library, movie, other.mounted() ? "move" : "copy", "named"), "named\n");
    ASSERT_EQ(moviesIn(library).size(), 1u);
    ASSERT_TRUE(fs::exists(movie));

    testing_support::RecordProgram next({"--seconds", "1"}, {}, home);
    auto run = next.wait(100);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;

    // The killed save's movie once, and the new recording.
    const auto saved = moviesIn(library);
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_EQ(std::ranges::count_if(saved, [&](const fs::path& path) { return testing_support::readFile(path) == recorded; }), 1);
    EXPECT_TRUE(filesIn(tmp).empty());
    EXPECT_EQ(filesIn(library).size(), saved.size()) << "a hidden file of a save is left";
}

// Earlier versions recorded into the cache folder. The recorder's next start still saves what they
// left there, leaves alone a movie there that an older build is still recording (held: here by
// this test), and removes the folder once the last movie has left it.
TEST(LeftoverMovieRecoveryE2ETests, TheFolderEarlierVersionsRecordedIntoIsStillRecovered)
{
    const fs::path home = testing_support::makeTempDir("record-home");
    const fs::path earlier = testing_support::earlierRecordingFolder(home);
    const fs::path library = home / "Videos" / "Bivista";
    fs::create_directories(earlier);
    for (fs::path folder = earlier; folder != home; folder = folder.parent_path())
        fs::permissions(folder, fs::perms::owner_all);
    testing_support::writeFinishedMovie(earlier / "BV_0041.mov", 30);
    testing_support::writeFinishedMovie(earlier / "BV_0042.mov", 20);
    auto older = verorere::TemporaryMovie::claim(earlier / "BV_0042.mov");
    ASSERT_TRUE(older);

    auto recordOnce = [&] {
        testing_support::RecordProgram program({"--seconds", "1"}, {}, home);
        return program.wait(100);
    };
    auto first = recordOnce();
    ASSERT_EQ(first.exitStatus, 0) << first.errors;
    ASSERT_EQ(first.report["recovered"].size(), 1u) << first.report.dump();
    EXPECT_EQ(testing_support::videoPacketTimes(first.report["recovered"][0].get<std::string>()).size(), 30u);
    EXPECT_EQ(moviesIn(earlier), std::vector<fs::path>{earlier / "BV_0042.mov"});
    EXPECT_EQ(testing_support::videoPacketTimes(earlier / "BV_0042.mov").size(), 20u);

    older.reset();
    auto second = recordOnce();
    ASSERT_EQ(second.exitStatus, 0) << second.errors;
    ASSERT_EQ(second.report["recovered"].size(), 1u) << second.report.dump();
    EXPECT_EQ(testing_support::videoPacketTimes(second.report["recovered"][0].get<std::string>()).size(), 20u);
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_EQ(moviesIn(library).size(), 4u);
}
