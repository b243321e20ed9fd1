// The desktop's URL opener starts a real program (a stand-in xdg-open first on PATH).

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <expected>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/ProcessSignals.h"
#include "platform/foundation/URL.h"
#include "platform/services/URLOpener.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Puts a stand-in xdg-open with the given script body first on PATH; returns its folder, which the
// script knows as $DIR.
fs::path standInHandler(const std::string& body)
{
    const fs::path folder = testing_support::makeTempDir("opener");
    testing_support::writeFile(folder / "xdg-open", "#!/bin/sh\nDIR='" + folder.string() + "'\n" + body);
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.string() + ":" + path).c_str(), 1);
    return folder;
}

bool open(const std::string& url)
{
    return services::URLOpener::shared().open(*foundation::URL::parse(url));
}

// The process the stand-in wrote into `file` (its $$), once it has.
pid_t startedProcess(const fs::path& file)
{
    EXPECT_TRUE(testing_support::waitFor([&] { return fs::exists(file); }, std::chrono::seconds(20))) << file;
    return static_cast<pid_t>(std::stol(testing_support::readFile(file)));
}

// Whether the process is gone for good: ended and reaped (a zombie keeps its /proc entry).
bool reaped(pid_t pid)
{
    return testing_support::waitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, std::chrono::seconds(20));
}

// What the opener logged (category "Platform").
std::vector<std::string> openerMessages(const testing_support::LogCapture& capture)
{
    std::vector<std::string> messages;
    for (auto& record : capture.records()) {
        if (record.category == "Platform")
            messages.push_back(record.message);
    }
    return messages;
}

std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace

// Our programs ignore SIGXFSZ (and the window SIGPIPE), and an ignored signal stays ignored across
// exec: the handler of a URL, and whatever it starts, used to inherit it. It starts with the
// default dispositions.
TEST(URLOpenerE2ETests, TheHandlerStartsWithTheDefaultSignalDispositions)
{
    const fs::path folder = standInHandler("cat /proc/self/status > \"$DIR/status.part\"\nmv \"$DIR/status.part\" \"$DIR/status\"\n");
    const fs::path seen = folder / "status";

    foundation::ProcessSignals::ignoreFileSizeSignal();
    foundation::ProcessSignals::ignoreBrokenPipeSignal();
    ASSERT_TRUE(open("https://example.org/"));
    ASSERT_TRUE(testing_support::waitFor([&] { return fs::exists(seen); }, std::chrono::seconds(20)));
    const std::string status = testing_support::readFile(seen);
    const auto line = status.find("SigIgn:");
    ASSERT_NE(line, std::string::npos) << status;
    const auto ignored = std::stoull(status.substr(line + 7, status.find('\n', line) - line - 7), nullptr, 16);
    for (int number : {SIGXFSZ, SIGPIPE}) {
        SCOPED_TRACE(number);
        EXPECT_EQ((ignored >> (number - 1)) & 1, 0u) << status;
        struct sigaction ours {};
        ::sigaction(number, nullptr, &ours);
        EXPECT_EQ(ours.sa_handler, SIG_IGN) << "this process keeps ignoring it";
    }
}

// Every handler is reaped when it ends, however it ends; one that fails is logged with how, and
// the caller who asked hears why in words for a person. Each starts only once the one before is
// reaped, and the opener reaps on one serial queue, so once the last one's log is there every
// earlier one's is too.
TEST(URLOpenerE2ETests, HandlersAreReapedAndTheirFailuresLoggedAndTold)
{
    const fs::path folder = standInHandler(
        "echo $$ > \"$DIR/pid.part\"; mv \"$DIR/pid.part\" \"$DIR/pid-${1##*/}\"\n"
        "case \"$1\" in\n"
        "  */exit0) exit 0 ;;\n"
        "  */exit1) exit 1 ;;\n"
        "  */killed) kill -KILL $$ ;;\n"
        "  */exit3) exit 3 ;;\n"
        "  */exit7) exit 7 ;;\n"
        "esac\n");
    auto capture = testing_support::LogCapture::install();
    std::mutex mutex;
    std::vector<std::string> told;

    for (const char* ending : {"exit0", "exit1", "killed", "exit3", "exit7"}) {
        SCOPED_TRACE(ending);
        ASSERT_TRUE(services::URLOpener::shared().open(*foundation::URL::parse(std::string("https://example.org/") + ending),
            [&, ending](const std::expected<void, foundation::NSError>& ended) {
                std::lock_guard lock(mutex);
                told.push_back(std::string(ending) + ": " + (ended ? "well" : ended.error().localizedDescription()));
            }));
        EXPECT_TRUE(reaped(startedProcess(folder / (std::string("pid-") + ending)))) << "left a zombie";
    }
    const std::string last = "xdg-open could not open a URL (exit status 7)";
    ASSERT_TRUE(testing_support::waitFor([&] { return capture->contains(last); }, std::chrono::seconds(20)));
    EXPECT_EQ(openerMessages(*capture), (std::vector<std::string>{"xdg-open could not open a URL (exit status 1)",
                                       "xdg-open was ended by signal 9 while opening a URL",
                                       "xdg-open could not open a URL (exit status 3)", last}));
    capture->uninstall();
    ASSERT_TRUE(testing_support::waitFor([&] {
        std::lock_guard lock(mutex);
        return told.size() == 5;
    }, std::chrono::seconds(20)));
    std::lock_guard lock(mutex);
    EXPECT_EQ(told, (std::vector<std::string>{"exit0: well", "exit1: xdg-open ended with status 1", "killed: xdg-open was ended by signal 9",
                        "exit3: no program that opens it was found (xdg-open ended with status 3)",
                        "exit7: xdg-open ended with status 7"}));
}

// Handlers that take their time are waited for together: no thread of ours waits for one.
TEST(URLOpenerE2ETests, HandlersStillRunningTakeNoThreadEach)
{
    const fs::path folder = standInHandler(
        "echo $$ > \"$DIR/pid.part\"; mv \"$DIR/pid.part\" \"$DIR/pid-${1##*/}\"\n"
        "while [ ! -e \"$DIR/release\" ]; do sleep 0.05; done\n");
    testing_support::writeFile(folder / "release", "");
    ASSERT_TRUE(open("https://example.org/first"));
    ASSERT_TRUE(reaped(startedProcess(folder / "pid-first")));
    fs::remove(folder / "release");
    const std::size_t before = threadCount(); // the opener's queue and the descriptors' thread are there now

    std::vector<pid_t> running;
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(open(std::string("https://example.org/") + name));
        running.push_back(startedProcess(folder / (std::string("pid-") + name)));
    }
    EXPECT_EQ(threadCount(), before);

    testing_support::writeFile(folder / "release", "");
    for (pid_t pid : running)
        EXPECT_TRUE(reaped(pid)) << "left a zombie";
}
