// The window recording while its consoles are closed, gone or not read: a real `bivista` on the
// offscreen platform, started with a record URL, in a home of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Bivista_Pro/engine/RecordProgramRun.h"
#include "ProgramProcess.h"
#include "support/MovieReader.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using testing_support::Program;

namespace {

std::vector<fs::path> moviesIn(const fs::path& folder)
{
    std::vector<fs::path> movies;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".mov" && entry.file_size(error) > 0)
            movies.push_back(entry.path());
    return movies;
}

// A pipe whose buffer is full, as under a reader that is stopped; its read end stays with the test.
void fillPipe(int ends[2])
{
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string filler(512, '.');
    while (::write(ends[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);
}

} // namespace

// The start's own lines (the help, a usage error, no display, a picture that cannot be written
// after the window ran) were printed by the main thread itself: to a console that took nothing (a
// full pipe nobody reads) the program never ended. They go through the console's writers now, which
// give up on such a console after their patience, and the program ends with its status.
TEST(ProgramConsoleE2ETests, TheStartsOwnLinesToAConsoleThatTakesNothingNeverHoldTheProgram)
{
    const fs::path unwritable = testing_support::makeTempDir("no-picture") / "absent" / "window.png";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int console; // the descriptor that is a full pipe
        bool display;
        int status;
    } cases[] = {
        {"the help", {"--help"}, 1, true, 0},
        {"a usage error", {"--frobnicate"}, 2, true, 2},
        {"no display", {}, 2, false, 1},
        {"a picture that cannot be written", {"--screenshot", unwritable.string()}, 2, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2] = {-1, -1};
        fillPipe(ends);
        std::map<std::string, std::optional<std::string>> environment{
            {"BIVISTA_HOME", testing_support::makeTempDir("full-console-home").string()}};
        if (!c.display)
            for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                environment[variable] = std::nullopt;
        Program program({c.arguments, environment, std::nullopt, testing_support::programPath(),
            [&] { ::dup2(ends[1], c.console); }});
        ::close(ends[1]);
        // A second of the writer's patience, and the window's start for the picture, on a quiet
        // machine.
        EXPECT_EQ(program.wait(60), std::optional(c.status)) << program.output();
        ::close(ends[0]);
    }
}

// A pipe whose reader ended killed the window with SIGPIPE at its next console line, mid-recording,
// leaving the movie for the next start. With input and output closed, the stop requests' pipe took
// descriptors 0 and 1, and the window read its own console lines back as signals. An error console
// whose pipe was full and not read held the main thread at its first log line. In each case the
// window now records until it is asked to quit, and the quit saves the movie.
TEST(ProgramConsoleE2ETests, ClosedGoneOrUnreadConsolesNeitherEndNorStallTheWindowsRecording)
{
    enum class Console { readerGoes, inputAndOutputClosed, errorNeverRead };
    struct Case {
        const char* name;
        Console console;
    } cases[] = {
        {"output and errors to a pipe whose reader goes once it records", Console::readerGoes},
        {"input and output closed", Console::inputAndOutputClosed},
        {"errors to a full pipe never read", Console::errorNeverRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = testing_support::makeTempDir("console-home");
        int ends[2] = {-1, -1};
        if (c.console != Console::inputAndOutputClosed) {
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            if (c.console == Console::errorNeverRead) {
                // Full before the window starts, as under a reader that is stopped.
                ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
                ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
                const std::string filler(512, '.');
                while (::write(ends[1], filler.data(), filler.size()) > 0) {
                }
                ::fcntl(ends[1], F_SETFL, 0);
            }
        }
        Program window({{"bivista://record"}, {{"BIVISTA_HOME", home.string()}}, std::nullopt, testing_support::programPath(),
            [&] {
                switch (c.console) {
                case Console::readerGoes:
                    ::dup2(ends[1], 1);
                    ::dup2(ends[1], 2);
                    break;
                case Console::inputAndOutputClosed:
                    ::close(0);
                    ::close(1);
                    break;
                case Console::errorNeverRead:
                    ::dup2(ends[1], 2);
                    break;
                }
            }});
        if (ends[1] >= 0)
            ::close(ends[1]);
        const fs::path recording = testing_support::recordingFolder(home);
        // The movie has its first bytes in about 2 s on a quiet machine.
        const bool begun = testing_support::waitFor([&] { return !moviesIn(recording).empty() || !window.running(); },
            std::chrono::seconds(60));
        EXPECT_TRUE(begun && window.running()) << window.output();
        if (c.console == Console::readerGoes)
            ::close(std::exchange(ends[0], -1));
        // Recording goes on, the console lines of its first seconds written into nothing.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_TRUE(window.running()) << window.output();
        window.signal(SIGTERM);
        EXPECT_EQ(window.wait(60), std::optional(0)) << window.output();
        if (ends[0] >= 0)
            ::close(ends[0]);
        const auto saved = moviesIn(home / "Videos" / "Bivista");
        EXPECT_EQ(saved.size(), 1u) << window.output();
        if (!saved.empty()) {
            EXPECT_GT(testing_support::trackEnds(saved[0]).video, 2.0) << window.output();
        }
        EXPECT_TRUE(moviesIn(recording).empty()) << "a movie was left for the next start";
    }
}

// A terminal that closes sends the window SIGHUP twice within a millisecond (the kernel's, then the
// shell's to its job). The copy ended the window at once, mid-save, leaving the movie for the next
// start: it is the same request now, and the quit saves the movie.
TEST(ProgramConsoleE2ETests, AClosingTerminalsTwoHangUpsStillSaveTheWindowsRecording)
{
    const fs::path home = testing_support::makeTempDir("hang-up-home");
    Program window({{"bivista://record"}, {{"BIVISTA_HOME", home.string()}}});
    const fs::path recording = home / ".local" / "state" / "com.vantrel.Bivista-Pro" / "recordings";
    const bool begun = testing_support::waitFor([&] { return !moviesIn(recording).empty() || !window.running(); },
        std::chrono::seconds(60));
    ASSERT_TRUE(begun && window.running()) << window.output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    window.signal(SIGHUP);
    // The copy once the first has been taken (the system merges a signal still pending), while the
    // quit saves the movie.
    EXPECT_TRUE(testing_support::waitFor([&] { return window.printed("Quitting") || !window.running(); })) << window.output();
    window.signal(SIGHUP);
    EXPECT_EQ(window.wait(60), std::optional(0)) << window.output();
    const auto saved = moviesIn(home / "Videos" / "Bivista");
    ASSERT_EQ(saved.size(), 1u) << window.output();
    EXPECT_GT(testing_support::trackEnds(saved[0]).video, 1.0) << window.output();
    EXPECT_TRUE(moviesIn(recording).empty()) << "a movie was left for the next start";
}
