// The map's table of threads (docs/ARCHITECTURE.md, "Threads and queues") against the threads our
// programs show as they run: `bivista` on the offscreen platform, recording a moment and quitting
// (which saves the movie), and `bivista-record` recording its three movies. The kernel shows each
// thread's name in /proc/PID/task/TID/comm. Every name shown, but those of the outside libraries
// below, must be in the table; every row of the table must be seen, unless it says "(on demand)".

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Bivista_Pro/engine/RecordProgramRun.h"
#include "ProgramProcess.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The kernel keeps this many bytes of a thread's name: a longer name in the table is seen cut.
constexpr std::size_t kNameBytes = 15;

// Threads that outside libraries start and name themselves. Qt names a thread after its QThread's
// object or class: the X11 event reader, its D-Bus connection, the thread pool's workers, the file
// system model's gatherer (the offscreen platform starts none of them, a display may); the GLib
// main context Qt can run on starts GLib's own. FFmpeg names its workers "av:…" in the releases
// that name them at all. x264's threads and those of the FFmpeg releases that name none carry the
// name of the thread that starts them, which is one of ours and counts as it.
constexpr std::string_view kForeignNames[] = {"QXcbEventQueue", "QDBusConnection", "Thread (pooled)", "QFileInfoGatherer",
    "gmain", "gdbus", "dconf worker", "pool-spawner"};
constexpr std::string_view kForeignPrefixes[] = {"av:"};

bool foreign(std::string_view name)
{
    return std::ranges::find(kForeignNames, name) != std::end(kForeignNames)
        || std::ranges::any_of(kForeignPrefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

struct TableRow {
    std::string cell;                 // the first cell as written, for the messages
    std::vector<std::string> names;   // its names in backticks
    bool onDemand = false;
};

// The rows of the first table under "## Threads and queues" whose first cell names a thread in
// backticks (a row of unnamed threads names none).
std::vector<TableRow> threadTable(const std::string& map)
{
    std::vector<TableRow> rows;
    const std::string heading = "\n## Threads and queues\n";
    const auto section = map.find(heading);
    if (section == std::string::npos)
        return rows;
    std::istringstream lines(map.substr(section + heading.size()));
    std::string line;
    int tableLines = 0;
    while (std::getline(lines, line) && !line.starts_with("## ")) {
        if (!line.starts_with("|")) {
            if (tableLines > 0)
                break;
            continue;
        }
        if (++tableLines <= 2) // the header and the line under it
            continue;
        const auto end = line.find('|', 1);
        TableRow row;
        row.cell = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        row.cell.erase(0, row.cell.find_first_not_of(' '));
        row.cell.erase(row.cell.find_last_not_of(' ') + 1);
        for (auto open = row.cell.find('`'); open != std::string::npos; open = row.cell.find('`', open + 1)) {
            const auto close = row.cell.find('`', open + 1);
            if (close == std::string::npos)
                break;
            row.names.push_back(row.cell.substr(open + 1, close - open - 1));
            open = close;
        }
        row.onDemand = row.cell.find("on demand") != std::string::npos;
        if (!row.names.empty())
            rows.push_back(std::move(row));
    }
    return rows;
}

bool namesMatch(const std::string& inTable, const std::string& shown)
{
    return inTable.substr(0, kNameBytes) == shown;
}

// The name of a process's main thread: its program's, once it has been executed.
std::string mainThreadName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether the process still runs (not yet ended, or ended but not yet waited for).
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "PID (NAME) STATE ...": the name may hold anything, the state follows its last parenthesis.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Each thread name a process showed while it was watched, with the program that showed it first.
class ThreadWatch {
public:
    void sample(pid_t pid, const std::string& program)
    {
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name))
                m_shown.emplace(name, program);
        }
    }

    // Samples the process's threads until `done` holds (true) or `limit` passes (false). The
    // process must have started its program: between fork and exec it shows the test's name.
    bool watchUntil(pid_t pid, const std::string& program, const std::function<bool()>& done, std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        for (;;) {
            sample(pid, program);
            if (done())
                return true;
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const std::map<std::string, std::string>& shown() const { return m_shown; }

private:
    std::map<std::string, std::string> m_shown;
};

// Whether a movie of the recording under way has its first bytes: its writer's queue has written.
bool movieBegun(const fs::path& folder)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".mov" && entry.file_size(error) > 0)
            return true;
    return false;
}

} // namespace

TEST(ThreadTableE2ETests, EveryThreadOurProgramsNameIsInTheMapsTableAndEveryRowRuns)
{
    const auto table = threadTable(testing_support::readFile(BIVISTA_ARCHITECTURE));
    ASSERT_GE(table.size(), 10u) << "the thread table of " << BIVISTA_ARCHITECTURE << " was not found";
    ThreadWatch watch;

    {
        testing_support::Program window({{"bivista://record"}});
        ASSERT_TRUE(testing_support::waitFor([&] { return mainThreadName(window.pid()) == "bivista"; }));
        const auto movies = testing_support::recordingFolder(testing_support::testHome());
        ASSERT_TRUE(watch.watchUntil(window.pid(), "bivista", [&] { return movieBegun(movies); }, std::chrono::seconds(60)))
            << window.output();
        // Long enough for the movie's first sync to the disk, which comes about once a second.
        const auto until = Clock::now() + std::chrono::seconds(2);
        watch.watchUntil(window.pid(), "bivista", [&] { return Clock::now() > until; }, std::chrono::seconds(5));
        // The quit stops the recording and saves the movie, and its thumbnail.
        window.signal(SIGTERM);
        EXPECT_TRUE(watch.watchUntil(window.pid(), "bivista", [&] { return !running(window.pid()); }, std::chrono::seconds(60)));
        EXPECT_EQ(window.wait(10), std::optional(0)) << window.output();
    }
    {
        testing_support::RecordProgram record({"--seconds", "3", "--outputs", "composite,back,front"});
        ASSERT_GT(record.pid(), 0);
        ASSERT_TRUE(testing_support::waitFor([&] { return mainThreadName(record.pid()) == "bivista-record"; }));
        EXPECT_TRUE(watch.watchUntil(record.pid(), "bivista-record", [&] { return !running(record.pid()); }, std::chrono::seconds(100)));
        const auto result = record.wait();
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
    }

    for (const auto& [name, program] : watch.shown()) {
        if (foreign(name))
            continue;
        const bool listed = std::ranges::any_of(table, [&](const TableRow& row) {
            return std::ranges::any_of(row.names, [&](const std::string& named) { return namesMatch(named, name); });
        });
        EXPECT_TRUE(listed) << program << " ran a thread named \"" << name << "\" that the map's thread table does not name";
    }
    for (const auto& row : table) {
        if (row.onDemand)
            continue;
        const bool seen = std::ranges::any_of(row.names, [&](const std::string& named) {
            return std::ranges::any_of(watch.shown(), [&](const auto& shown) { return namesMatch(named, shown.first); });
        });
        EXPECT_TRUE(seen) << "no thread of the map's row \"" << row.cell
                          << "\" ran in bivista or bivista-record; a thread started only on request says \"(on demand)\"";
    }
}
