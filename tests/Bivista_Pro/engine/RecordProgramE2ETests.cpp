// bivista-record run as the user runs it: a real process with its own home, real time, real
// files. The usage checks take no time; the recordings are end-to-end checks (E2E).

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/avfoundation/DeviceProfile.h"
#include "support/PrivateTmpfs.h"
#include "support/StoredPreference.h"
#include "support/TempHome.h"
#include "tests/support/MovieReader.h"
#include "tests/Bivista_Pro/engine/FinishedMovie.h"
#include "tests/Bivista_Pro/engine/RecordProgramRun.h"

namespace fs = std::filesystem;
using testing_support::RecordProgram;
using testing_support::RecordResult;

namespace {

std::string describe(const RecordResult& run)
{
    return "status " + std::to_string(run.exitStatus) + ", signal " + std::to_string(run.signal) + ", "
        + std::to_string(run.seconds) + " s\n--- stdout (last line) ---\n" + (run.report.is_discarded() ? "" : run.report.dump())
        + "\n--- stderr ---\n" + run.errors.substr(run.errors.size() > 4000 ? run.errors.size() - 4000 : 0);
}

// The embedded default with the change made by `edit`, written to a file.
fs::path writeProfile(const std::string& name, const std::function<void(nlohmann::json&)>& edit)
{
    auto json = avfoundation::DeviceProfile::embeddedDefaultJSON();
    edit(json);
    const fs::path path = testing_support::makeTempDir("profile") / name;
    testing_support::writeFile(path, json.dump());
    return path;
}

// Every camera with the one format given.
std::function<void(nlohmann::json&)> onlyFormat(int width, int height)
{
    return [width, height](nlohmann::json& json) {
        for (auto& camera : json["cameras"])
            camera["formats"] = nlohmann::json::array({{{"width", width}, {"height", height}, {"maxFrameRate", 30}}});
    };
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool anyContains(const nlohmann::json& texts, const std::string& part)
{
    if (!texts.is_array())
        return false;
    for (const auto& text : texts)
        if (text.is_string() && contains(text.get<std::string>(), part))
            return true;
    return false;
}

// The time of a log line on standard error ("2026-12-12 14:03:22.125 error [...] ..."), in seconds
// of its day; none for a line that is no log record.
std::optional<double> logTime(const std::string& line)
{
    int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    if (line.size() < 23 || std::sscanf(line.c_str() + 11, "%2d:%2d:%2d.%3d", &hours, &minutes, &seconds, &milliseconds) != 4)
        return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + seconds + milliseconds / 1000.0;
}

// The first line of `text` that holds `part`; empty when none does.
std::string firstLineWith(const std::string& text, const std::string& part)
{
    const auto at = text.find(part);
    if (at == std::string::npos)
        return {};
    const auto start = text.rfind('\n', at);
    const auto end = text.find('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1, end == std::string::npos ? std::string::npos : end - (start + 1));
}

// A tmpfs of `megabytes` over `folder` (see PrivateTmpfs.h) that a test can fill up.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& folder, int megabytes) : m_mount(folder, megabytes) {}

    bool mounted() const { return m_mount.mounted(); }
    const std::string& problem() const { return m_mount.problem(); }
    // Fills the file system with a file of another program's until `left` bytes are free.
    bool fillUpTo(std::uint64_t left) const
    {
        struct statvfs info {};
        if (::statvfs(m_mount.folder().c_str(), &info) != 0)
            return false;
        const std::uint64_t free = std::uint64_t(info.f_bavail) * info.f_frsize;
        if (free <= left)
            return true;
        std::ofstream filler(m_mount.folder() / "another program's file", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (std::uint64_t toWrite = free - left; toWrite > 0;) {
            const auto n = std::min<std::uint64_t>(toWrite, block.size());
            filler.write(block.data(), static_cast<std::streamsize>(n));
            toWrite -= n;
        }
        return bool(filler.flush());
    }

private:
    testing_support::PrivateTmpfs m_mount;
};

} // namespace

// What the command line gets wrong ends at once with status 2 and the reason; --help is no error.
// A profile named on the command line is strict: /dev/zero used to be read until the memory ran
// out.
TEST(RecordProgramTests, UsageErrorsAndHelp)
{
    ASSERT_TRUE(fs::exists(testing_support::recordProgramPath()));
    const fs::path missing = testing_support::makeTempDir("none") / "absent.json";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* said; // on standard error, or standard output for --help
    } cases[] = {
        {{"--help"}, 0, "usage: bivista-record"},
        {{"--outputs", ","}, 2, "--outputs wants at least one"},
        {{"--outputs", ""}, 2, "--outputs wants at least one"},
        {{"--outputs", "composite,side"}, 2, "unknown output \"side\""},
        {{"--seconds", "0"}, 2, "--seconds wants"},
        {{"--seconds"}, 2, "--seconds needs a value"},
        {{"--frobnicate"}, 2, "unknown argument"},
        {{"--profile", "/dev/zero"}, 2, "not a regular file"},
        {{"--profile", missing.string()}, 2, "absent.json"},
    };
    long helpKilobytes = 0; // the first case: a program that has barely started
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        RecordProgram program(c.arguments);
        auto run = program.wait(20);
        if (helpKilobytes == 0)
            helpKilobytes = run.maxResidentKilobytes;
        EXPECT_EQ(run.exitStatus, c.status) << describe(run);
        EXPECT_TRUE(contains(c.status == 0 ? run.output : run.errors, c.said)) << describe(run);
        EXPECT_TRUE(contains(c.status == 0 ? run.output : run.errors, "usage:") || c.arguments.front() == "--profile");
        // Written by the console's writer, whole before the program ends.
        if (c.status == 0) {
            EXPECT_TRUE(run.output.ends_with("a second one ends at once.\n")) << describe(run);
        }
        // Nothing is read whole: the memory stays that of a program that has barely started (the
        // bound is relative, as a sanitized build starts several times larger).
        EXPECT_LT(run.maxResidentKilobytes, helpKilobytes + 64 * 1024) << describe(run);
        EXPECT_LT(run.seconds, 10);
    }
}

// Five seconds through the whole engine in real time, all three outputs on (the movies land in
// the run's own videos folder). The bounds are generous for a shared machine; the figures are
// printed.
TEST(RecordProgramE2ETests, FiveSecondsWithAllThreeOutputs)
{
    RecordProgram program({"--seconds", "5", "--outputs", "composite,back,front"});
    auto run = program.wait();
    ASSERT_EQ(run.exitStatus, 0) << describe(run);
    const auto& report = run.report;
    ASSERT_FALSE(report.is_discarded()) << describe(run);
    std::printf("%s\n", report.dump().c_str());

    EXPECT_TRUE(report["errors"].empty());
    ASSERT_EQ(report["saved"].size(), 3u);
    for (const auto& saved : report["saved"]) {
        const std::string path = saved.get<std::string>();
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::path(path).extension(), ".mov");
    }
    EXPECT_GE(report["delivered"]["back"].get<int>(), 100);
    EXPECT_GE(report["composed"].get<int>(), 30);
    EXPECT_LE(report["composed"].get<int>(), report["delivered"]["back"].get<int>());

    std::int64_t expected = 0;
    ASSERT_EQ(report["movies"].size(), 3u);
    for (const auto& movie : report["movies"]) {
        SCOPED_TRACE(movie.dump());
        const double frame = 1.0 / 30;
        const auto frames = movie["frames"].get<std::int64_t>();
        expected += movie["expectedFrames"].get<std::int64_t>();
        EXPECT_EQ(report["written"][movie["output"].get<std::string>()].get<std::int64_t>(), frames);
        // The recording lasted about the five seconds asked for, and each movie is as long as
        // its part of the recording: within a frame on a machine with cores to spare; pictures
        // refused at the very end by a writer that is behind (a busy machine) make it shorter.
        EXPECT_GT(movie["recordedSeconds"].get<double>(), 3.5);
        EXPECT_LT(movie["recordedSeconds"].get<double>(), 5.5);
        EXPECT_LE(movie["videoEnd"].get<double>(), movie["recordedSeconds"].get<double>() + frame + 1e-3);
        EXPECT_GE(movie["videoEnd"].get<double>(), movie["recordedSeconds"].get<double>() - 0.5);
        // Sound and pictures end together: only the sound up to the last picture is written, so
        // the pictures end up to a frame and an audio buffer later on a quiet machine (about
        // 40 ms); sound that is still on its way when the recording stops is not written, which
        // a busy machine stretches.
        EXPECT_LT(std::abs(movie["videoEnd"].get<double>() - movie["audioEnd"].get<double>()), 0.5);
    }
    // Generous, as the tests run side by side: with cores to spare nothing is dropped (the
    // benchmark is bivista-record run alone).
    EXPECT_LE(report["dropped"].get<std::int64_t>(), expected / 2);
}

// SIGTERM and SIGINT used to kill the program like SIGKILL, and SIGHUP (the terminal closed) still
// did, leaving the movie for the next start: now each stops the recording, saves it and ends with
// status 0. A second copy at once is the same request: a closing terminal sends SIGHUP twice within
// a millisecond (and `timeout` SIGTERM twice), which used to end the program with nothing saved. A
// SIGTERM a second or more after the first ends the program at once.
TEST(RecordProgramE2ETests, SigtermSigintAndSighupStopTheRecordingAndSaveIt)
{
    enum class Again { never, atOnce, twoSecondsLater };
    struct Case {
        int signal;
        const char* name;
        Again again;
    } cases[] = {{SIGTERM, "SIGTERM", Again::never}, {SIGINT, "SIGINT", Again::never},
        {SIGHUP, "SIGHUP", Again::atOnce}, {SIGTERM, "SIGTERM", Again::twoSecondsLater}};
    // The one signalled again later finds a leftover of an earlier run, whose recovery (five
    // seconds after the set-up) it waits for at the end: still running when the second signal comes.
    const fs::path waitingHome = testing_support::makeTempDir("record-home");
    const fs::path leftovers = testing_support::recordingFolder(waitingHome);
    testing_support::writeFile(leftovers / "BV_0099.mov", "cut before its first fragment");
    fs::permissions(leftovers, fs::perms::owner_all);
    std::vector<std::unique_ptr<RecordProgram>> programs;
    for (const auto& c : cases)
        programs.push_back(std::make_unique<RecordProgram>(std::vector<std::string>{"--seconds", "30"},
            std::map<std::string, std::string>{}, c.again == Again::twoSecondsLater ? waitingHome : fs::path()));
    // The first picture of the movie is written: the recording runs.
    for (auto& program : programs)
        ASSERT_TRUE(program->waitForError("startTime:", 30));
    const auto started = std::chrono::steady_clock::now();
    // The one signalled again later at once, well before its recovery starts, and again two
    // seconds on (twice the rule's second, as a signal's handler may run late on a busy machine).
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].again != Again::twoSecondsLater)
            continue;
        SCOPED_TRACE(std::string(cases[i].name) + " two seconds later");
        ::kill(programs[i]->pid(), cases[i].signal);
        ASSERT_TRUE(programs[i]->waitForError(std::string(cases[i].name) + ": stopping", 10));
        // Not a copy: well past the first request's second.
        std::this_thread::sleep_until(started + std::chrono::seconds(2));
        const auto second = std::chrono::steady_clock::now();
        ::kill(programs[i]->pid(), cases[i].signal);
        auto run = programs[i]->wait(20);
        EXPECT_EQ(run.exitStatus, 128 + cases[i].signal) << describe(run);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - second).count(), 2.0);
    }
    // The others at 3 s, twice the second of pictures checked below, as four recorders side by side
    // on a busy machine fall behind.
    std::this_thread::sleep_until(started + std::chrono::seconds(3));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].again != Again::twoSecondsLater)
            ::kill(programs[i]->pid(), cases[i].signal);
    // The copy once the first has been taken: the system merges a signal still pending.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].again != Again::atOnce)
            continue;
        EXPECT_TRUE(programs[i]->waitForError(std::string(cases[i].name) + ": stopping", 10));
        ::kill(programs[i]->pid(), cases[i].signal);
    }

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        if (c.again == Again::twoSecondsLater)
            continue;
        SCOPED_TRACE(c.name);
        auto run = programs[i]->wait(60);
        ASSERT_EQ(run.exitStatus, 0) << describe(run);
        EXPECT_NE(run.errors.find(std::string(c.name) + ": stopping"), std::string::npos) << describe(run);
        EXPECT_TRUE(run.report["errors"].empty()) << describe(run);
        ASSERT_EQ(run.report["saved"].size(), 1u) << describe(run);
        const fs::path movie = run.report["saved"][0].get<std::string>();
        // Playable, up to the signal and not beyond.
        const auto pictures = testing_support::videoPacketTimes(movie);
        EXPECT_GE(pictures.size(), 20u);
        const auto ends = testing_support::trackEnds(movie);
        EXPECT_GT(ends.video, 1.0);
        EXPECT_LT(ends.video, 15.0);
        EXPECT_GT(ends.audio, 0.5);
    }
}

// Consoles that are closed, full or not read used to end or stall the recording. A pipe closed by
// its reader (`| head -n 2`) killed the program with SIGPIPE before it recorded. With input and
// output closed, the stop-signal pipe took descriptors 0 and 1: the program read its own console
// lines back as signals, stopped at once and saved nothing, with status 0. Standard output full
// lost the report silently. An error console whose pipe was full and not read (a reader that is
// stopped or busy) held the Composer queue at the movie's first log line, for good. An output pipe
// full and not read held the main thread writing the report, for good, after the movie was saved.
// Each run now records and saves its movie and ends with 0; a report that cannot be written is
// said on standard error.
TEST(RecordProgramE2ETests, ClosedFullOrUnreadConsolesNeitherEndNorStallTheRecording)
{
    using Console = testing_support::ProgramLimits::Console;
    struct Case {
        const char* name;
        Console in, out, err;
        const char* said; // on standard error, when it is the run's own file
    } cases[] = {
        {"output to a pipe closed by its reader", Console::own, Console::readerGone, Console::own,
            "bivista-record: the report could not be written: Broken pipe"},
        {"output to /dev/full", Console::own, Console::full, Console::own,
            "bivista-record: the report could not be written: No space left on device"},
        {"error to a pipe closed by its reader", Console::own, Console::own, Console::readerGone, nullptr},
        {"error to a full pipe never read", Console::own, Console::own, Console::neverRead, nullptr},
        {"input and output closed", Console::closed, Console::closed, Console::own, nullptr},
        {"every console closed", Console::closed, Console::closed, Console::closed, nullptr},
        {"output to a full pipe never read", Console::own, Console::neverRead, Console::own,
            "bivista-record: the report could not be written: the console is not taking text"},
    };
    std::vector<std::unique_ptr<RecordProgram>> programs;
    for (const auto& c : cases) {
        testing_support::ProgramLimits limits;
        limits.console[0] = c.in;
        limits.console[1] = c.out;
        limits.console[2] = c.err;
        programs.push_back(std::make_unique<RecordProgram>(std::vector<std::string>{"--seconds", "2", "--outputs", "back"},
            std::map<std::string, std::string>{}, fs::path(), limits));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // A stalled run is ended at the limit; a run takes about 4 s on a quiet machine.
        auto run = programs[i]->wait(90);
        EXPECT_EQ(run.exitStatus, 0) << describe(run);
        EXPECT_LT(run.seconds, 45) << describe(run);
        std::vector<fs::path> movies;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(programs[i]->home() / "Videos" / "Bivista", error))
            if (entry.path().extension() == ".mov")
                movies.push_back(entry.path());
        EXPECT_EQ(movies.size(), 1u) << describe(run);
        if (!movies.empty()) {
            EXPECT_GT(testing_support::trackEnds(movies[0]).video, 1.0) << describe(run);
        }
        if (c.out == Console::own && !movies.empty()) {
            EXPECT_EQ(run.report["saved"], nlohmann::json::array({movies[0].string()})) << describe(run);
        }
        if (c.err == Console::own) {
            EXPECT_FALSE(contains(run.errors, "stopping")) << describe(run);
            EXPECT_EQ(contains(run.errors, "could not be written"), c.said != nullptr) << describe(run);
            if (c.said) {
                EXPECT_TRUE(contains(run.errors, c.said)) << describe(run);
            }
        }
    }
}

// The movie being recorded lived in the cache folder, which cleaners empty as disposable: a cache
// emptied mid-recording lost the whole movie (status 1, no frames, the save's "does not exist").
// The movies are recorded in the state folder now; and wherever they live, a movie whose name is
// removed while it is recorded reaches the library whole, copied from the file the recording
// holds. Both removals in the middle of a six-second recording, side by side.
TEST(RecordProgramE2ETests, AFolderEmptiedMidRecordingLosesNothing)
{
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& home)> removed;
    } cases[] = {
        {"the cache folder", [](const fs::path& home) { return home / ".cache"; }},
        {"the program's state folder, the movie's folder with it",
            [](const fs::path& home) { return testing_support::recordingFolder(home).parent_path(); }},
    };
    std::vector<std::unique_ptr<RecordProgram>> programs;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        programs.push_back(std::make_unique<RecordProgram>(std::vector<std::string>{"--seconds", "6", "--outputs", "composite"}));
    for (auto& program : programs)
        ASSERT_TRUE(program->waitForError("startTime:", 30));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The movie is being written where the removal of the second case takes it along.
        const fs::path recording = testing_support::recordingFolder(programs[i]->home());
        std::error_code error;
        EXPECT_FALSE(fs::is_empty(recording, error) || error) << recording;
        fs::remove_all(cases[i].removed(programs[i]->home()));
    }

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].name) + " removed");
        auto run = programs[i]->wait(100);
        ASSERT_EQ(run.exitStatus, 0) << describe(run);
        EXPECT_TRUE(run.report["errors"].empty()) << describe(run);
        ASSERT_EQ(run.report["saved"].size(), 1u) << describe(run);
        ASSERT_EQ(run.report["movies"].size(), 1u) << describe(run);
        const fs::path movie = run.report["saved"][0].get<std::string>();
        // Whole: every picture written, the six seconds long, and readable to its end.
        EXPECT_EQ(testing_support::videoPacketTimes(movie).size(), run.report["movies"][0]["frames"].get<std::size_t>()) << describe(run);
        EXPECT_GT(testing_support::trackEnds(movie).video, 4.5) << describe(run);
        if (auto complaints = testing_support::ffmpegComplaints(movie)) {
            EXPECT_EQ(*complaints, "");
        }
        std::error_code error;
        EXPECT_TRUE(fs::is_empty(testing_support::recordingFolder(programs[i]->home()), error) || error) << "a movie was left behind";
    }
}

// The usage, the help and a profile that cannot be used were printed by the main thread itself: to
// a console that took nothing (a full pipe nobody reads) the program never ended. They go through
// the console's writers now, which give up on such a console after their patience.
TEST(RecordProgramE2ETests, UsageHelpAndProfileErrorsEndOnAConsoleThatTakesNothing)
{
    using Console = testing_support::ProgramLimits::Console;
    const fs::path missing = testing_support::makeTempDir("none") / "absent.json";
    struct Case {
        std::vector<std::string> arguments;
        Console out, err;
        int status;
    } cases[] = {
        {{"--help"}, Console::neverRead, Console::own, 0},
        {{"--frobnicate"}, Console::own, Console::neverRead, 2},
        {{"--profile", missing.string()}, Console::own, Console::neverRead, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        testing_support::ProgramLimits limits;
        limits.console[1] = c.out;
        limits.console[2] = c.err;
        RecordProgram program(c.arguments, {}, fs::path(), limits);
        // About a second (the writer's patience) on a quiet machine.
        auto run = program.wait(30);
        EXPECT_EQ(run.exitStatus, c.status) << describe(run);
        EXPECT_LT(run.seconds, 15) << describe(run);
    }
}

// A recording the engine refuses at its start, or a session that fails before it, used to run for
// its whole length and then claim that the movies were not all saved; a camera whose file cannot
// be read delivered nothing while the program reported success. Each now ends within 5 s with
// status 1 and its own reason.
TEST(RecordProgramE2ETests, EachRefusalAtTheStartEndsPromptlyWithItsReason)
{
    const fs::path sources = testing_support::makeTempDir("sources");
    testing_support::writeFile(sources / "notes.txt", "Not a movie, only a few words of text.\n");
    auto fileCamera = [](const std::string& path) {
        return [path](nlohmann::json& json) { json["cameras"][1]["source"] = {{"kind", "file"}, {"path", path}}; };
    };
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::function<void(nlohmann::json&)> profile;
        std::function<void(const fs::path& home)> prepareHome;
        const char* error;  // in the report's "errors"
        const char* reason; // on standard error
    } cases[] = {
        {"free space below the floor", {{"BIVISTA_AVAILABLESPACE", "1000"}}, {}, {}, "storage is almost full", "Not enough free space"},
        {"a file where the state folder belongs", {}, {},
            [](const fs::path& home) {
                fs::create_directories(home / ".local");
                testing_support::writeFile(home / ".local" / "state", "");
            },
            "could not be set up", "Not a directory"},
        {"a state folder linked into a world-writable folder", {}, {},
            [](const fs::path& home) {
                const fs::path open = home / "open";
                fs::create_directories(open);
                fs::permissions(open, fs::perms::all);
                fs::create_directories(home / ".local");
                fs::create_directory_symlink(open, home / ".local" / "state");
            },
            "could not be set up", "may be changed by other users"},
        {"a session that fails to start", {}, [](nlohmann::json& json) { json["fail"] = {{"runtimeErrorOnStart", -11800}}; }, {},
            "could not start", "could not start"},
        {"a camera file that is a device", {}, fileCamera("/dev/zero"), {}, "not a regular file", "not a regular file"},
        {"a camera file of text", {}, fileCamera((sources / "notes.txt").string()), {}, "Cannot open", "Cannot open"},
        {"a camera file that is a folder", {}, fileCamera(sources.string()), {}, "not a regular file", "not a regular file"},
        {"a camera file that is missing", {}, fileCamera((sources / "missing.mp4").string()), {}, "Cannot open", "Cannot open"},
    };
    // Four at a time: each is short, and the bound is per run.
    constexpr std::size_t kAtOnce = 4;
    for (std::size_t first = 0; first < std::size(cases); first += kAtOnce) {
        std::vector<std::unique_ptr<RecordProgram>> programs;
        for (std::size_t i = first; i < std::min(first + kAtOnce, std::size(cases)); ++i) {
            const auto& c = cases[i];
            const fs::path home = testing_support::makeTempDir("refusal-home");
            if (c.prepareHome)
                c.prepareHome(home);
            std::vector<std::string> arguments{"--seconds", "20"};
            if (c.profile) {
                arguments.push_back("--profile");
                arguments.push_back(writeProfile("profile.json", c.profile).string());
            }
            programs.push_back(std::make_unique<RecordProgram>(arguments, c.environment, home));
        }
        for (std::size_t i = first; i < first + programs.size(); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.name);
            auto run = programs[i - first]->wait(60);
            EXPECT_EQ(run.exitStatus, 1) << describe(run);
            EXPECT_LT(run.seconds, 5.0) << describe(run);
            EXPECT_TRUE(anyContains(run.report["errors"], c.error)) << describe(run);
            EXPECT_TRUE(contains(run.errors, c.reason)) << describe(run);
            EXPECT_TRUE(run.report["saved"].empty()) << describe(run);
            // Nothing was recorded: no refusal tells of movies saved.
            EXPECT_FALSE(anyContains(run.report["errors"], "recorded so far were saved")) << describe(run);
        }
    }
}

// A disk that filled up during a recording (the free-space figure, faked high here, never warned)
// used to be silent until the user stopped: frames were dropped for the rest of the take, the
// movie was not saved and its last fragment was damaged. Now the first failed write stops the
// recording within a second, each movie is closed at its last whole fragment and saved, the reason
// is posted, and the program ends with status 1 naming it. Two disks that will not take more: a
// small file system that another program has filled but for a few megabytes (mounted where the
// test may: ENOSPC), and a file-size limit (EFBIG); both small, so the recording stays short. The
// limit is set as `prlimit --fsize` sets it, SIGXFSZ at its default action: the program used to
// die of that signal (status 153) with no report and nothing saved.
TEST(RecordProgramE2ETests, AFullDiskStopsTheRecordingAndSavesWhatWasWritten)
{
    const fs::path smallHome = testing_support::makeTempDir("small-home");
    SmallFileSystem small(smallHome, 60);
    if (small.mounted())
        ASSERT_TRUE(small.fillUpTo(8 << 20));
    else
        std::printf("the full file system is not tried: %s\n", small.problem().c_str());
    struct Case {
        const char* name;
        fs::path home;
        testing_support::ProgramLimits limits;
        const char* reason;
    };
    std::vector<Case> cases{{"a file-size limit", testing_support::makeTempDir("limited-home"), {4'000'000, {}}, "File too large"}};
    if (small.mounted())
        cases.push_back({"a full file system", smallHome, {}, "No space left on device"});

    const std::map<std::string, std::string> plentyOfRoom{{"BIVISTA_AVAILABLESPACE", "100000000000000"}};
    std::vector<std::unique_ptr<RecordProgram>> programs;
    for (const auto& c : cases)
        programs.push_back(std::make_unique<RecordProgram>(std::vector<std::string>{"--seconds", "60", "--outputs", "composite,back,front"},
            plentyOfRoom, c.home, c.limits));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto run = programs[i]->wait(100);
        EXPECT_EQ(run.exitStatus, 1) << describe(run);
        EXPECT_LT(run.seconds, 40.0) << describe(run);

        // Stopped within a second of the first failed write.
        const auto failedWrite = logTime(firstLineWith(run.errors, "[com.vantrel.Bivista-Pro:AVAssetWriter] Could not write"));
        const auto stopped = logTime(firstLineWith(run.errors, "The recording stops: a movie could not be written"));
        ASSERT_TRUE(failedWrite && stopped) << describe(run);
        EXPECT_GE(*stopped, *failedWrite);
        EXPECT_LT(*stopped - *failedWrite, 1.0) << describe(run);

        // The reason is posted, and the program's last word names it.
        EXPECT_TRUE(anyContains(run.report["errors"], "could not be written")) << describe(run);
        EXPECT_TRUE(anyContains(run.report["errors"], c.reason)) << describe(run);
        const std::string ended = firstLineWith(run.errors, "bivista-record: the recording stopped by itself");
        EXPECT_TRUE(contains(ended, c.reason)) << describe(run);

        // Every movie is saved and plays: one cut short ends after its last whole fragment (a
        // fragment's data), one that could still be completed with its index.
        EXPECT_EQ(run.report["saved"].size(), 3u) << describe(run);
        int cut = 0;
        for (const auto& saved : run.report["saved"]) {
            const fs::path movie = saved.get<std::string>();
            SCOPED_TRACE(movie.string());
            auto boxes = testing_support::topLevelBoxes(movie);
            ASSERT_TRUE(boxes) << boxes.error().localizedDescription();
            cut += boxes->back() == "mdat";
            EXPECT_TRUE(boxes->back() == "mdat" || boxes->back() == "mfra") << boxes->back();
            EXPECT_GE(testing_support::videoPacketTimes(movie).size(), 15u);
            EXPECT_GT(testing_support::trackEnds(movie).video, 0.5);
        }
        EXPECT_GE(cut, 1);
        std::printf("%s: stopped %.3f s after the first failed write, %.1f s in all\n%s\n", c.name, *stopped - *failedWrite,
            run.seconds, run.report.dump().c_str());
    }
}

// With the photo library denied every save fails. The program used to count such a save twice,
// leave its wait while a writer still finished, and then crash saving through a library already
// destroyed (about one run in thirteen): now every run waits for each of its saves and ends alike.
TEST(RecordProgramE2ETests, FortyRecordingsWithTheLibraryDeniedAllEndAlike)
{
    constexpr int kRuns = 40;
    constexpr int kAtOnce = 4;
    std::map<std::string, int> endings;
    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<std::unique_ptr<RecordProgram>> programs;
        for (int i = 0; i < kAtOnce; ++i)
            programs.push_back(std::make_unique<RecordProgram>(std::vector<std::string>{"--seconds", "1", "--outputs", "composite,back,front"},
                std::map<std::string, std::string>{{"BIVISTA_PHOTOLIBRARYAUTHORIZATION", "denied"}}));
        for (auto& program : programs) {
            auto run = program->wait(60);
            ++endings["status " + std::to_string(run.exitStatus) + " signal " + std::to_string(run.signal)];
            EXPECT_EQ(run.signal, 0) << describe(run);
            EXPECT_EQ(run.exitStatus, 1) << describe(run);
            // Each movie's save failed once, and said so once.
            int denied = 0;
            for (const auto& error : run.report["errors"])
                denied += contains(error.get<std::string>(), "allow app to access Photos");
            EXPECT_EQ(denied, static_cast<int>(run.report["movies"].size())) << describe(run);
            EXPECT_EQ(run.report["movies"].size(), 3u) << describe(run);
        }
    }
    for (const auto& [ending, count] : endings)
        std::printf("%d runs: %s\n", count, ending.c_str());
    EXPECT_EQ(endings.size(), 1u);
}

// Two runs at once in one home, each with its own --outputs: each records its own choice, and the
// stored choice is never written (each used to store its choice and put the old one back at the
// end, overwriting the other's).
TEST(RecordProgramE2ETests, OutputsApplyToTheirOwnRunAndAreNeverStored)
{
    const fs::path home = testing_support::makeTempDir("shared-home");
    RecordProgram backOnly({"--seconds", "1", "--outputs", "back"}, {}, home);
    RecordProgram twoOthers({"--seconds", "1", "--outputs", "composite,front"}, {}, home);
    struct Expectation {
        RecordProgram* program;
        std::set<std::string> outputs;
    } expectations[] = {{&backOnly, {"back"}}, {&twoOthers, {"composite", "front"}}};
    for (auto& e : expectations) {
        auto run = e.program->wait();
        ASSERT_EQ(run.exitStatus, 0) << describe(run);
        std::set<std::string> recorded;
        for (const auto& movie : run.report["movies"])
            recorded.insert(movie["output"].get<std::string>());
        EXPECT_EQ(recorded, e.outputs) << describe(run);
        EXPECT_EQ(run.report["saved"].size() >= e.outputs.size(), true) << describe(run);
    }

    sqlite3* db = nullptr;
    const fs::path preferences = home / ".config" / "com.vantrel.Bivista-Pro" / "preferences.sqlite";
    ASSERT_EQ(sqlite3_open_v2(preferences.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM preferences WHERE key IN ('saveComposite', 'saveBackCamera', 'saveFrontCamera')",
                  -1, &statement, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Another program holding the preferences' write lock (a long transaction) cost seconds of footage
// reported as success: the movie number's advance waited out the busy timeout on the composer's
// queue. Nothing on the recording's path waits for the database now: no frame is lost and the
// program ends promptly. A lock freed while the program runs lets it store the number; one held
// past its end has the number named on standard error.
TEST(RecordProgramE2ETests, APreferencesDatabaseHeldByAnotherProgramCostsNoFrame)
{
    const char* kIndex = "FileIndexManager.lastIndex";
    // One recorder at a time, recording one movie: the machine must not cost frames, only the lock.
    for (const bool heldPastTheEnd : {false, true}) {
        SCOPED_TRACE(heldPastTheEnd ? "held past the end" : "freed during the recording");
        const fs::path home = testing_support::makeTempDir("busy-preferences-home");
        const fs::path preferences = home / ".config" / "com.vantrel.Bivista-Pro" / "preferences.sqlite";
        fs::create_directories(preferences.parent_path());
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(preferences.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "PRAGMA journal_mode=WAL; CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value);"
                                       "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(holder);
        auto release = [&] {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            holder = nullptr;
        };
        RecordProgram program({"--seconds", "3", "--outputs", "back"}, {}, home);
        if (!heldPastTheEnd) {
            EXPECT_TRUE(program.waitForError("startTime:", 60));
            release();
        }
        auto run = program.wait();
        if (holder)
            release();
        std::printf("%.1f s, %s\n", run.seconds, run.report.dump().c_str());
        ASSERT_EQ(run.exitStatus, 0) << describe(run);
        EXPECT_TRUE(run.report["errors"].empty()) << describe(run);
        EXPECT_EQ(run.report["saved"].size(), 1u) << describe(run);
        // The lock used to cost most of the movie (150 of 245 frames, refused for seconds); now it
        // costs none. A busy machine may still make the Composer discard a late frame or two as the
        // recording starts, which has nothing to do with the lock.
        EXPECT_LE(run.report["dropped"].get<std::int64_t>(), run.report["movies"][0]["expectedFrames"].get<std::int64_t>() / 20)
            << describe(run);
        // Three seconds of recording, then within 5 s on a quiet machine: ten times looser here.
        EXPECT_LT(run.seconds, 3 + 50) << describe(run);
        const auto stored = testing_support::storedPreferenceInteger(preferences, kIndex);
        if (heldPastTheEnd) {
            EXPECT_NE(run.errors.find("Preferences not stored in " + preferences.string()), std::string::npos) << describe(run);
            EXPECT_NE(run.errors.find(std::string("\"") + kIndex + "\""), std::string::npos) << describe(run);
            EXPECT_EQ(stored, std::nullopt);
        } else {
            EXPECT_EQ(run.errors.find("not stored"), std::string::npos) << describe(run);
            EXPECT_EQ(stored, 1);
        }
    }
}

// Two recorders at once in one home, beside a movie an earlier run left: each one's "saved" used to
// be the videos folder's growth while it ran, so it also named the other's movie and the recovered
// one. Each now names only the movie its own recording saved, and the movie recovered from the
// earlier run is named once, under "recovered", by the one that saved it.
TEST(RecordProgramE2ETests, TwoRecordersInOneHomeEachReportOnlyTheirOwnSaves)
{
    const fs::path home = testing_support::makeTempDir("shared-home");
    // The earlier run's movie: a whole one, put back where a run that was killed leaves it.
    fs::path leftover;
    {
        RecordProgram earlier({"--seconds", "1", "--outputs", "back"}, {}, home);
        auto run = earlier.wait();
        ASSERT_EQ(run.exitStatus, 0) << describe(run);
        ASSERT_EQ(run.report["saved"].size(), 1u) << describe(run);
        leftover = testing_support::recordingFolder(home) / "BV_0099.mov";
        fs::rename(run.report["saved"][0].get<std::string>(), leftover);
    }
    const auto leftoverPictures = testing_support::videoPacketTimes(leftover).size();
    ASSERT_GT(leftoverPictures, 0u);

    // Short recordings: each one's movie is saved well before the other's recovery looks at the
    // temporary folder (five seconds after its set-up).
    RecordProgram first({"--seconds", "1", "--outputs", "composite"}, {}, home);
    RecordProgram second({"--seconds", "1", "--outputs", "front"}, {}, home);
    std::set<std::string> saved, recovered;
    for (auto* program : {&first, &second}) {
        auto run = program->wait();
        ASSERT_EQ(run.exitStatus, 0) << describe(run);
        ASSERT_EQ(run.report["saved"].size(), 1u) << describe(run);
        ASSERT_TRUE(run.report["recovered"].is_array()) << describe(run);
        const std::string movie = run.report["saved"][0].get<std::string>();
        // Its own: the movie it wrote, as it read it back before saving it.
        ASSERT_EQ(run.report["movies"].size(), 1u) << describe(run);
        EXPECT_EQ(testing_support::videoPacketTimes(movie).size(), run.report["movies"][0]["frames"].get<std::size_t>()) << describe(run);
        EXPECT_TRUE(saved.insert(movie).second) << describe(run);
        for (const auto& file : run.report["recovered"])
            recovered.insert(file.get<std::string>());
    }
    ASSERT_EQ(recovered.size(), 1u);
    const std::string movie = *recovered.begin();
    EXPECT_FALSE(saved.contains(movie));
    EXPECT_EQ(testing_support::videoPacketTimes(movie).size(), leftoverPictures);
    EXPECT_FALSE(fs::exists(leftover));
}

// Movies of an earlier run that the recovery cannot save (the videos folder is full) are errors of
// the report and of standard error, and stay for a later start; this run's own movie, saved, keeps
// the status 0. The failures used to go to standard output alone, with "errors": [].
TEST(RecordProgramE2ETests, LeftoversThatCannotBeSavedAreReportedAndTheRunStillSucceeds)
{
    const fs::path home = testing_support::makeTempDir("full-videos-home");
    fs::create_directories(home / "Videos");
    SmallFileSystem videos(home / "Videos", 24);
    if (!videos.mounted())
        GTEST_SKIP() << "no file system of the test's own to fill: " << videos.problem();
    // Room for this run's short movie, none for the leftovers.
    ASSERT_TRUE(videos.fillUpTo(6 << 20));
    const fs::path tmp = testing_support::recordingFolder(home);
    fs::create_directories(tmp);
    for (fs::path folder = tmp; folder != home; folder = folder.parent_path())
        fs::permissions(folder, fs::perms::owner_all);
    std::vector<fs::path> leftovers{tmp / "BV_0001.mov", tmp / "BV_0002.mov"};
    for (const auto& leftover : leftovers) {
        testing_support::writeFinishedMovie(leftover, 30);
        // A whole box of padding after the movie makes it larger than the room left.
        std::string padding(8 << 20, '\0');
        const std::uint32_t size = static_cast<std::uint32_t>(padding.size());
        padding.replace(0, 8, std::string{char(size >> 24), char(size >> 16 & 0xff), char(size >> 8 & 0xff), char(size & 0xff), 'f', 'r', 'e', 'e'});
        std::ofstream(leftover, std::ios::binary | std::ios::app) << padding;
    }

    RecordProgram program({"--seconds", "1", "--outputs", "back"}, {{"BIVISTA_AVAILABLESPACE", "100000000000000"}}, home);
    auto run = program.wait();
    EXPECT_EQ(run.exitStatus, 0) << describe(run);
    EXPECT_EQ(run.report["saved"].size(), 1u) << describe(run);
    EXPECT_TRUE(run.report["recovered"].empty()) << describe(run);
    for (const auto& leftover : leftovers) {
        EXPECT_TRUE(anyContains(run.report["errors"], leftover.string() + ", left by an earlier run, could not be saved")) << describe(run);
        EXPECT_TRUE(contains(run.errors, "bivista-record: The movie " + leftover.string())) << describe(run);
        EXPECT_TRUE(fs::exists(leftover));
    }
    EXPECT_TRUE(anyContains(run.report["errors"], "No space left on device")) << describe(run);
}

// A save killed at one of its system calls (strace's fault injection) in a process-number
// namespace of its own, across file systems (the videos folder on a tmpfs, so the library copies),
// and then a start in another such namespace, whose threads take the very numbers the killed saver
// had: the movie is in the library once, and nothing of the save stays hidden there. The saves'
// hidden files counted as a live save's while any process had their writer's number: a copy killed
// after its naming was saved a second time and its note stayed; one killed before, its full-size
// partial copy and its note stayed through every later start.
TEST(RecordProgramE2ETests, ASaveKilledInAContainerIsFinishedOnceByTheNextStartThere)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace here (scripts/setup --all installs it)";
    if (std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no process-number namespace of our own here";
    struct Case {
        const char* killedAt;
        std::vector<std::string> strace; // what to trace, and the injected kill
    } cases[] = {
        {"the removal of the movie after its copy was named",
            {"-P", "BV_0002.mov", "-e", "trace=unlink", "-e", "inject=unlink:signal=KILL"}},
        {"the naming of the copy", {"-e", "trace=renameat2", "-e", "inject=renameat2:signal=KILL:when=2"}},
    };
    const std::vector<std::string> container{"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string("killed at ") + c.killedAt);
        const fs::path home = testing_support::makeTempDir("container-home");
        fs::create_directories(home / "Videos");
        testing_support::PrivateTmpfs videos(home / "Videos", 200);
        if (!videos.mounted())
            GTEST_SKIP() << "no second file system here: " << videos.problem();
        const fs::path tmp = testing_support::recordingFolder(home);
        const fs::path library = home / "Videos" / "Bivista";
        if (c.strace.front() == "-P")
            c.strace[1] = (tmp / c.strace[1]).string();

        auto launcher = container;
        for (const char* word : {"strace", "-f", "-qq", "-o", "/dev/null"})
            launcher.push_back(word);
        launcher.insert(launcher.end(), c.strace.begin(), c.strace.end());
        RecordProgram killed({"--seconds", "2", "--outputs", "composite,back"}, {}, home, {std::nullopt, launcher});
        auto first = killed.wait();
        ASSERT_EQ(first.exitStatus, 128 + SIGKILL) << describe(first);
        std::set<std::string> hidden;
        for (const auto& entry : fs::directory_iterator(library))
            if (entry.path().filename().string().front() == '.')
                hidden.insert(entry.path().filename());
        ASSERT_FALSE(hidden.empty()) << "the kill came before the save left anything";

        RecordProgram next({"--seconds", "1"}, {}, home, {std::nullopt, container});
        auto run = next.wait();
        ASSERT_EQ(run.exitStatus, 0) << describe(run);
        EXPECT_FALSE(run.report["recovered"].empty()) << describe(run);
        std::map<std::string, std::string> movies; // by content
        for (const auto& entry : fs::directory_iterator(library)) {
            const std::string name = entry.path().filename();
            EXPECT_NE(name.front(), '.') << "left hidden in the library: " << name;
            auto [at, added] = movies.emplace(testing_support::readFile(entry.path()), name);
            EXPECT_TRUE(added) << name << " is " << at->second << " again";
        }
        EXPECT_GE(movies.size(), 3u) << describe(run);
        for (const auto& entry : fs::directory_iterator(tmp))
            ADD_FAILURE() << "left in the temporary folder: " << entry.path();
    }
}

// The "deviceProfile" setting is honoured (it used to be ignored for the embedded default), a
// profile named on the command line wins over it, and a setting that names a file that cannot be
// used falls back to the embedded default, as the README says.
TEST(RecordProgramE2ETests, TheProfileSettingIsHonouredAndTheCommandLineWins)
{
    const fs::path small = writeProfile("small.json", onlyFormat(640, 480));
    const fs::path medium = writeProfile("medium.json", onlyFormat(1280, 720));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        int width, height; // of the composite movie, as delivered through portrait connections
    } cases[] = {
        {"the setting", {}, {{"BIVISTA_DEVICEPROFILE", small.string()}}, 480, 640},
        {"the command line over the setting", {"--profile", medium.string()}, {{"BIVISTA_DEVICEPROFILE", small.string()}}, 720, 1280},
        {"a setting that cannot be used", {}, {{"BIVISTA_DEVICEPROFILE", "/dev/zero"}}, 1080, 1920},
    };
    std::vector<std::unique_ptr<RecordProgram>> programs;
    for (const auto& c : cases) {
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"--seconds", "1", "--outputs", "composite"});
        programs.push_back(std::make_unique<RecordProgram>(arguments, c.environment));
    }
    std::vector<RecordResult> runs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& run = runs.emplace_back(programs[i]->wait());
        ASSERT_EQ(run.exitStatus, 0) << describe(run);
        ASSERT_EQ(run.report["saved"].size(), 1u) << describe(run);
        auto size = testing_support::videoSize(run.report["saved"][0].get<std::string>());
        EXPECT_EQ(size.width, cases[i].width);
        EXPECT_EQ(size.height, cases[i].height);
    }
    // The fall-back is logged with the reason.
    EXPECT_TRUE(contains(runs.back().errors, "not a regular file"));
}
