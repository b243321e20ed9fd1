#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// The program is built beside the test binary.
fs::path programPath()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "bivista-record";
}

struct ProgramRun {
    int status = -1;
    std::string lastLine;
};

ProgramRun runProgram(const std::string& arguments, const fs::path& errors)
{
    ProgramRun run;
    // A home of its own: the program must not meet what other tests of this process stored or
    // left in theirs (a muted microphone, leftover movies to recover).
    const fs::path home = testing_support::makeTempDir("record-home");
    std::string command = "BIVISTA_HOME='" + home.string() + "' " + programPath().string() + " " + arguments + " 2>" + errors.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::string line;
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            if (!line.empty())
                run.lastLine = line;
            line.clear();
        }
    }
    if (!line.empty())
        run.lastLine = line;
    run.status = ::pclose(pipe);
    return run;
}

} // namespace

// Five seconds through the whole engine in real time, all three outputs on (BIVISTA_HOME is this
// test's own home, so the movies land in its videos folder). The bounds are generous for a
// shared machine; the figures are printed.
TEST(RecordProgramE2ETests, FiveSecondsWithAllThreeOutputs)
{
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    const fs::path errors = testing_support::makeTempDir("record") / "stderr.txt";
    ProgramRun run = runProgram("--seconds 5 --outputs composite,back,front", errors);
    ASSERT_EQ(run.status, 0) << testing_support::readFile(errors);
    std::printf("%s\n", run.lastLine.c_str());
    auto report = nlohmann::json::parse(run.lastLine, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << run.lastLine;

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
