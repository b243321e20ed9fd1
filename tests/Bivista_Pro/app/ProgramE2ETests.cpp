// The program `bivista` as a user starts it: real processes, the real socket, offscreen windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Kykit2/services/UsageInfo.h"
#include "platform/foundation/LocalSocket.h"
#include "platform/services/BackendServices.h"
#include "platform/uikit/UIImage.h"
#include "ProgramProcess.h"
#include "support/TempHome.h"
#include "tests/support/RawSocketClient.h"
#include "tests/support/VirtualDisplay.h"

namespace fs = std::filesystem;
using testing_support::Program;
using testing_support::programPath;
using testing_support::readFile;
using testing_support::waitFor;

namespace {

fs::path socketIn(const fs::path& home)
{
    return home / ".cache" / "com.vantrel.Bivista-Pro" / "run" / "instance.sock";
}

const std::map<std::string, std::optional<std::string>> kNoDisplay{
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};

// An instance whose main loop runs: it has shown a request forwarded to it. `claimed` tells when
// it holds the socket (by default: once a socket answers there; one left by a killed instance of
// an earlier test does not, and a ping sent before the new one claims would become the instance).
std::unique_ptr<Program> startInstance(std::function<bool(const Program&)> claimed = {})
{
    auto instance = std::make_unique<Program>(Program::Options{});
    if (!claimed)
        claimed = [](const Program&) {
            return foundation::localsocket::lookAt(socketIn(testing_support::testHome())) == foundation::localsocket::PathState::liveSocket;
        };
    EXPECT_TRUE(waitFor([&] { return claimed(*instance); })) << instance->output();
    Program ping({{"bivista://ping"}});
    EXPECT_EQ(ping.wait(10), std::optional(0)) << ping.output();
    EXPECT_TRUE(waitFor([&] { return instance->printed("Opening bivista://ping"); })) << instance->output();
    return instance;
}

fs::path remoteProgram()
{
    return programPath().parent_path() / "bivista-remote";
}

fs::path remoteSocketIn(const fs::path& home)
{
    return socketIn(home).parent_path() / "remote.sock";
}

// Sends `bytes` on a new connection to `socket` and reads the answer lines until the session
// closes the connection or no more come (five seconds for each expected one); `closed` tells which.
struct Exchange {
    std::vector<std::string> lines;
    bool closed = false;
};
Exchange exchange(const fs::path& socket, const std::string& bytes, std::size_t expectedLines)
{
    Exchange result;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        ADD_FAILURE() << "cannot connect to " << socket;
        return result;
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string pending;
    char chunk[512];
    for (;;) {
        if (result.lines.size() >= expectedLines) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                break;
        } else {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
        }
        auto got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            result.closed = true;
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            result.lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    ::close(fd);
    return result;
}

// A copy of the program laid out under `prefix` as `cmake --install` lays it out: bin/bivista, and
// its bundle (Info.json, the house library's Resources/) in share/bivista/. The programs link the
// project's libraries statically, so the copy needs nothing else of the build. Returns the copy.
fs::path installCopy(const fs::path& prefix)
{
    const auto bundle = prefix / "share" / "bivista";
    fs::create_directories(prefix / "bin");
    fs::create_directories(bundle);
    fs::copy_file(programPath(), prefix / "bin" / "bivista");
    fs::copy_file(programPath().parent_path() / "Info.json", bundle / "Info.json");
    fs::copy(programPath().parent_path() / "Resources", bundle / "Resources", fs::copy_options::recursive);
    // Open to every user whatever the umask, as an installation is.
    constexpr auto everyone = fs::perms::group_read | fs::perms::others_read;
    constexpr auto enter = fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(prefix, everyone | enter, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        fs::permissions(entry.path(), entry.is_directory() ? everyone | enter : everyone, fs::perm_options::add);
    fs::permissions(prefix / "bin" / "bivista", enter, fs::perm_options::add);
    return prefix / "bin" / "bivista";
}

// The first of `uses` (a path and the access(2) mode wanted of it) that `user` is refused, asked
// of the kernel by a child that has become that user.
std::optional<fs::path> closedToUser(uid_t user, const std::vector<std::pair<fs::path, int>>& uses)
{
    for (const auto& [path, mode] : uses) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0 && ::access(path.c_str(), mode) == 0 ? 0 : 1);
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return path;
    }
    return std::nullopt;
}

} // namespace

TEST(ProgramE2ETests, ASecondStartHandsItsURLOrActionToTheRunningWindowWithoutADisplay)
{
    auto instance = startInstance();
    std::vector<double> seconds;
    for (int round = 0; round < 3; ++round) {
        for (const auto& arguments : {std::vector<std::string>{"bivista://record"}, std::vector<std::string>{"--action", "recordVideo"}}) {
            Program second({arguments, kNoDisplay});
            ASSERT_EQ(second.wait(10), std::optional(0)) << second.output();
            seconds.push_back(second.secondsToExit());
        }
    }
    std::sort(seconds.begin(), seconds.end());
    // A speed is bench/app/measure-app's figure (a forwarding start's median there, five runs on an
    // idle machine: 0.18-0.24 s, median 0.21 s); this bound, over ten times that, only catches a
    // start that waits for something.
    EXPECT_LT(seconds[seconds.size() / 2], 2.5) << "median seconds from start to exit of a forwarding start";
    EXPECT_TRUE(waitFor([&] { return instance->printed("Performing the action recordVideo"); }));
    EXPECT_TRUE(instance->printed("Opening bivista://record"));
    EXPECT_TRUE(instance->running());

    // Refused requests: the second start says why and fails; nothing reaches the instance.
    struct Refused {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Refused refusals[] = {
        {{"record"}, 2, "bivista: \"record\" is not a URL (such as bivista://record)\nUsage: bivista "},
        {{"bivista://record", "--bogus"}, 2, "bivista: unknown option --bogus\nUsage: bivista "},
        {{"--action"}, 2, "bivista: --action needs a value\n"},
        {{"--action", "eraseAll"}, 1, "bivista: unknown action \"eraseAll\": this program's actions are recordVideo\n"},
        {{"https://example.org"}, 1, "bivista: \"https://example.org\" is not a URL of a scheme this program answers\n"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        Program refused({c.arguments, kNoDisplay});
        EXPECT_EQ(refused.wait(10), std::optional(c.status));
        EXPECT_TRUE(refused.output().starts_with(c.message)) << refused.output();
    }
    EXPECT_TRUE(instance->running());
    EXPECT_FALSE(instance->printed("Opening https://example.org"));
    EXPECT_FALSE(instance->printed("eraseAll"));
}

TEST(ProgramE2ETests, TheRemoteReachesTheRunningWindowAndSaysWhenNoneRuns)
{
    const auto remote = programPath().parent_path() / "bivista-remote";
    const auto remoteSocket = socketIn(testing_support::testHome()).parent_path() / "remote.sock";
    {
        Program alone({{"photo"}, {}, std::nullopt, remote});
        EXPECT_EQ(alone.wait(10), std::optional(1));
        EXPECT_EQ(alone.output(), "bivista-remote: Bivista is not running\n");
    }
    auto instance = startInstance();
    ASSERT_TRUE(fs::exists(remoteSocket));
    Program photo({{"photo"}, kNoDisplay, std::nullopt, remote});
    EXPECT_EQ(photo.wait(10), std::optional(0)) << photo.output();
    EXPECT_TRUE(waitFor([&] { return instance->printed("Posting the command takePhoto"); })) << instance->output();
    EXPECT_TRUE(instance->printed("\ntakePhoto\n")) << "the action is written on arrival";

    // A killed program leaves the socket behind; the next start replaces it.
    instance->signal(SIGKILL);
    ASSERT_EQ(instance->wait(10), std::optional(128 + SIGKILL));
    ASSERT_TRUE(fs::exists(remoteSocket));
    auto next = startInstance([](const Program& p) { return p.printed("Replaced the socket of an instance that is gone"); });
    EXPECT_TRUE(waitFor([&] { return next->printed("Replaced the remote socket of a program that is gone"); })) << next->output();
    Program again({{"next"}, kNoDisplay, std::nullopt, remote});
    EXPECT_EQ(again.wait(10), std::optional(0)) << again.output();
    EXPECT_TRUE(waitFor([&] { return next->printed("Posting the command teleprompterScrollToNext"); }));

    // A clean end removes the socket, and the remote says so.
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(10), std::optional(0)) << next->output();
    EXPECT_FALSE(fs::exists(remoteSocket));
    Program late({{"stop"}, {}, std::nullopt, remote});
    EXPECT_EQ(late.wait(10), std::optional(1));
    EXPECT_EQ(late.output(), "bivista-remote: Bivista is not running\n");
}

// SIGHUP (the terminal the window was started from closed) ended it by the default action, with
// nothing saved and its sockets left behind: it quits in order now, as on SIGTERM and SIGINT.
TEST(ProgramE2ETests, TermIntAndHupQuitInOrderAndFreeTheSocket)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        auto instance = startInstance();
        instance->signal(number);
        EXPECT_EQ(instance->wait(10), std::optional(0)) << instance->output();
        EXPECT_TRUE(instance->printed("Quitting"));
        EXPECT_FALSE(fs::exists(socketIn(testing_support::testHome())));
    }
}

TEST(ProgramE2ETests, AfterAKillTheNextStartBecomesTheInstance)
{
    auto killed = startInstance();
    killed->signal(SIGKILL);
    ASSERT_EQ(killed->wait(10), std::optional(128 + SIGKILL));
    ASSERT_TRUE(fs::exists(socketIn(testing_support::testHome()))) << "a killed instance leaves its socket";
    // The socket file is still there, so the new instance is ready once it has replaced it.
    auto next = startInstance([](const Program& p) { return p.printed("Replaced the socket of an instance that is gone"); });
    EXPECT_TRUE(next->running());
}

TEST(ProgramE2ETests, TwoColdStartsAtOnceLeaveOneInstance)
{
    Program first({});
    Program second({});
    // The one that lost the race hands its (empty) request to the other and ends; the other stays.
    ASSERT_TRUE(waitFor([&] { return !first.running() || !second.running(); }));
    const bool firstWon = first.running();
    auto& winner = firstWon ? first : second;
    auto& loser = firstWon ? second : first;
    EXPECT_EQ(loser.wait(0), std::optional(0)) << loser.output();
    EXPECT_FALSE(winner.wait(1)) << "the instance stays: " << winner.output();
}

TEST(ProgramE2ETests, WithoutADisplayTheProgramSaysSoAndEndsWithOne)
{
    Program alone({{}, kNoDisplay});
    EXPECT_EQ(alone.wait(10), std::optional(1));
    EXPECT_TRUE(alone.printed("no display")) << alone.output();
}

TEST(ProgramE2ETests, ScreenshotWritesTheWindowsPicture)
{
    const auto file = testing_support::makeTempDir("screenshot") / "window.png";
    Program shot({{"--screenshot", file.string(), "bivista://record"}});
    ASSERT_EQ(shot.wait(20), std::optional(0)) << shot.output();
    auto picture = uikit::UIImage::fromPNGFile(file);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 390);
    EXPECT_EQ(picture->pixelHeight(), 844);
    const auto corner = picture->pixelAt(5, 830);
    EXPECT_EQ(corner, (uikit::UIImage::Pixel{0, 0, 0, 255})) << "the camera screen's black below the preview";
    // The picture waits for the cameras: the preview's middle shows their blocks, not black.
    int lit = 0, all = 0;
    for (int y = 250; y < 450; y += 4)
        for (int x = 100; x < 290; x += 4, ++all) {
            const auto p = picture->pixelAt(x, y);
            lit += p.r + p.g + p.b > 60;
        }
    EXPECT_GT(lit, all / 2) << lit << " of " << all << " pixels lit";
    EXPECT_FALSE(fs::exists(socketIn(testing_support::testHome()))) << "a screenshot run stands alone";
}

// A screenshot run is no launch: beside an open window it counts nothing, starts no socket of its
// own and leaves the window's to it.
TEST(ProgramE2ETests, AScreenshotBesideTheWindowCountsNoLaunchAndLeavesTheWindowsSockets)
{
    const auto home = testing_support::testHome();
    auto instance = startInstance([&](const Program&) { return fs::exists(socketIn(home)) && fs::exists(remoteSocketIn(home)); });
    // The window's own launch and session, stored from its tracker's queue.
    ASSERT_TRUE(waitFor([] { return kykit::UsageInfo::launchCount() == 1 && kykit::UsageInfo::sessionCount() == 1; }))
        << instance->output();

    const auto file = testing_support::makeTempDir("screenshot") / "window.png";
    Program shot({{"--screenshot", file.string()}});
    ASSERT_EQ(shot.wait(20), std::optional(0)) << shot.output();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(kykit::UsageInfo::launchCount(), 1);
    EXPECT_EQ(kykit::UsageInfo::currentVersionLaunchCount(), 1);
    EXPECT_EQ(kykit::UsageInfo::sessionCount(), 1);
    for (const char* launchOnly : {"Launch count", "already listens", "The remote", "Installation ID", "Registered for remote notifications"})
        EXPECT_FALSE(shot.printed(launchOnly)) << launchOnly << " in: " << shot.output();

    Program photo({{"photo"}, kNoDisplay, std::nullopt, remoteProgram()});
    EXPECT_EQ(photo.wait(10), std::optional(0)) << photo.output();
    EXPECT_TRUE(waitFor([&] { return instance->printed("Posting the command takePhoto"); })) << instance->output();
    Program ping({{"bivista://ping"}, kNoDisplay});
    EXPECT_EQ(ping.wait(10), std::optional(0)) << ping.output();
    EXPECT_TRUE(waitFor([&] { return instance->occurrences("Opening bivista://ping") == 2; })) << instance->output();
}

// What a command prints on its standard output.
static std::string outputOf(const std::string& command)
{
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// Docks tie an X11 window to its launcher by the window's class: it is the desktop entry's
// StartupWMClass, read from both ends, the entry the build made and the window on an X server.
TEST(ProgramE2ETests, OnX11TheWindowsClassIsTheDesktopEntrysStartupWMClass)
{
    std::string wmClass;
    std::istringstream entry(readFile(programPath().parent_path().parent_path() / "share/applications/com.vantrel.Bivista-Pro.desktop"));
    for (std::string line; std::getline(entry, line);)
        if (line.starts_with("StartupWMClass="))
            wmClass = line.substr(std::strlen("StartupWMClass="));
    ASSERT_EQ(wmClass, "com.vantrel.Bivista-Pro") << "the entry's own name";

    testing_support::VirtualDisplay x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb could not be started";
    Program window({{}, {{"DISPLAY", x.display()}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}}});
    // xwininfo names each window with its title (Qt gives its helper windows the same one, without
    // a class); xprop then reads the class of the window "Bivista Pro".
    std::string id;
    ASSERT_TRUE(waitFor([&] {
        std::istringstream tree(outputOf("DISPLAY=" + x.display() + " xwininfo -root -tree"));
        for (std::string line; std::getline(tree, line);)
            if (line.find("\"Bivista Pro\": (\"") != std::string::npos) {
                std::istringstream words(line);
                words >> id;
                return true;
            }
        return false;
    }, std::chrono::seconds(30))) << window.output();
    const auto property = outputOf("DISPLAY=" + x.display() + " xprop -id " + id + " WM_CLASS");
    EXPECT_EQ(property, "WM_CLASS(STRING) = \"bivista\", \"" + wmClass + "\"\n") << "instance and class";
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(30), std::optional(0)) << window.output();
}

TEST(ProgramE2ETests, AnInstalledProgramFindsItsBundleUnderShare)
{
    const auto prefix = testing_support::makeTempDir("prefix");
    const auto program = installCopy(prefix);
    const auto file = prefix / "shot.png";
    const auto run = [&] {
        Program installed({{"--screenshot", file.string(), "bivista://installed"}, {}, std::nullopt, program});
        return installed.wait(20);
    };
    // The scheme is declared by the bundle alone: without it the URL is refused.
    EXPECT_EQ(run(), std::optional(0));
    EXPECT_TRUE(fs::exists(file));
    fs::remove(prefix / "share" / "bivista" / "Info.json");
    EXPECT_EQ(run(), std::optional(1));
}

TEST(ProgramE2ETests, AnInstanceOfAnotherUserRefusesARootClient)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it runs the instance as user 65534 and talks to it as root";
    constexpr uid_t kNobody = 65534;
    // The build may sit in a folder that user cannot enter (a checkout in a private folder): the
    // instance runs from an installed copy in the shared temporary folder, beside its home.
    char templ[] = "/tmp/bivista-nobody-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ)) << std::strerror(errno);
    const fs::path folder = templ;
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    const auto home = folder / "home";
    fs::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
    const auto program = installCopy(folder / "prefix");
    if (const auto closed = closedToUser(kNobody,
            {{program, X_OK}, {folder / "prefix" / "share" / "bivista" / "Resources", R_OK | X_OK}, {home, W_OK | X_OK}})) {
        fs::remove_all(folder);
        GTEST_SKIP() << "user " << kNobody << " cannot reach " << *closed << " (a folder above it is closed to others)";
    }
    Program instance({{}, {{"BIVISTA_HOME", home.string()}, {"XDG_RUNTIME_DIR", std::nullopt}}, kNobody, program});
    const auto socket = socketIn(home);
    ASSERT_TRUE(waitFor([&] { return fs::exists(socket) || !instance.running(); })) << instance.output();
    ASSERT_TRUE(instance.running()) << "the instance ended before it listened: " << instance.output();

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string line = "{\"action\": \"recordVideo\"}\n";
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string answer(256, '\0');
    answer.resize(std::max<ssize_t>(0, ::recv(fd, answer.data(), answer.size(), 0)));
    ::close(fd);
    EXPECT_NE(answer.find("\"ok\":false"), std::string::npos) << answer;
    EXPECT_TRUE(waitFor([&] { return instance.printed("Refused a connection from user id 0"); })) << instance.output();
    EXPECT_FALSE(instance.printed("Performing the action")) << "nothing reached the window";

    // The remote's socket refuses the other user as well, and says so in the instance's log.
    const auto remote = remoteSocketIn(home);
    ASSERT_TRUE(waitFor([&] { return fs::exists(remote); })) << instance.output();
    auto refused = exchange(remote, R"({"action": "startVideoRecording"})" "\n", 1);
    ASSERT_EQ(refused.lines.size(), 1u);
    EXPECT_NE(refused.lines[0].find("only the user who runs the program may send it messages"), std::string::npos) << refused.lines[0];
    EXPECT_TRUE(refused.closed);
    EXPECT_TRUE(waitFor([&] { return instance.printed("Refused a connection from user id 0: only the user who runs the program"); }))
        << instance.output();
    EXPECT_FALSE(instance.printed("Posting the command")) << "no command reached the window";
    instance.signal(SIGTERM);
    EXPECT_EQ(instance.wait(10), std::optional(0)) << instance.output();
    fs::remove_all(folder);
}

TEST(ProgramE2ETests, EachRecordURLAndTheShortcutPostTheRecordingCommandOnce)
{
    auto instance = startInstance();
    const std::string command = "Posting the command startVideoRecording";
    struct Case {
        std::vector<std::string> arguments;
        std::size_t posts;
    };
    const Case cases[] = {
        {{"bivista://record"}, 1},
        {{"bivista://Record"}, 0},
        {{"bivista://record", "bivista://record"}, 2},
        {{"--action", "recordVideo"}, 1},
    };
    std::size_t expected = 0;
    std::size_t pings = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        Program second({c.arguments, kNoDisplay});
        ASSERT_EQ(second.wait(10), std::optional(0)) << second.output();
        // A ping behind it: once the ping is opened, the request before it has been handled.
        Program ping({{"bivista://ping"}, kNoDisplay});
        ASSERT_EQ(ping.wait(10), std::optional(0)) << ping.output();
        ++pings;
        ASSERT_TRUE(waitFor([&] { return instance->occurrences("Opening bivista://ping") == pings; })) << instance->output();
        expected += c.posts;
        EXPECT_EQ(instance->occurrences(command), expected) << instance->output();
    }
    EXPECT_TRUE(instance->printed("Ignored the URL bivista://Record: its host is not \"record\""));
}

TEST(ProgramE2ETests, TheRemotesBadLinesGetTheirErrorsAndALaterCommandStillWorks)
{
    auto instance = startInstance();
    const auto socket = remoteSocketIn(testing_support::testHome());
    Program photo({{"photo"}, kNoDisplay, std::nullopt, remoteProgram()});
    EXPECT_EQ(photo.wait(10), std::optional(0)) << photo.output();
    EXPECT_TRUE(waitFor([&] { return instance->printed("Posting the command takePhoto"); })) << instance->output();

    struct Case {
        const char* name;
        std::string line;
        std::string error;
    };
    const Case cases[] = {
        {"not JSON", "photo", "The message is not JSON"},
        {"not an object", "[\"takePhoto\"]", "The message is not a JSON object but array"},
        {"no action", R"({"verb": "takePhoto"})", R"(The message has no \"action\")"},
        {"action not a text", R"({"action": 1})", R"(The message's \"action\" is not a text)"},
        {"unknown action", R"({"action": "format\u001bDisk"})", R"(Unknown action \"format\\x1BDisk\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = exchange(socket, c.line + "\n", 1);
        ASSERT_EQ(answer.lines.size(), 1u);
        EXPECT_NE(answer.lines[0].find(R"("ok":false)"), std::string::npos) << answer.lines[0];
        EXPECT_NE(answer.lines[0].find(c.error), std::string::npos) << answer.lines[0];
        EXPECT_FALSE(answer.closed) << "the connection goes on";
    }
    EXPECT_TRUE(instance->printed("\nformat\\x1BDisk\n")) << "the unknown action reaches the console escaped";
    // Too long: refused, and the connection is closed before the line behind it is read.
    auto tooLong = exchange(socket, R"({"action": ")" + std::string(5000, 'x') + "\"}\n" + R"({"action": "takePhoto"})" "\n", 1);
    ASSERT_EQ(tooLong.lines.size(), 1u);
    EXPECT_NE(tooLong.lines[0].find("The message is longer than 4096 bytes"), std::string::npos) << tooLong.lines[0];
    EXPECT_TRUE(tooLong.closed);
    // A client that says nothing is cut off.
    auto silent = exchange(socket, "", 1);
    ASSERT_EQ(silent.lines.size(), 1u);
    EXPECT_NE(silent.lines[0].find("No whole message came within 2 s"), std::string::npos) << silent.lines[0];
    EXPECT_TRUE(silent.closed);

    Program again({{"photo"}, kNoDisplay, std::nullopt, remoteProgram()});
    EXPECT_EQ(again.wait(10), std::optional(0)) << again.output();
    EXPECT_TRUE(waitFor([&] { return instance->occurrences("Posting the command takePhoto") == 2; })) << instance->output();
    EXPECT_TRUE(instance->running());
}

TEST(ProgramE2ETests, ARemovedRemoteSocketIsListenedOnAgain)
{
    auto instance = startInstance();
    const auto socket = remoteSocketIn(testing_support::testHome());
    ASSERT_TRUE(fs::exists(socket));
    fs::remove(socket);
    EXPECT_TRUE(waitFor([&] { return fs::exists(socket); })) << instance->output();
    Program next({{"next"}, kNoDisplay, std::nullopt, remoteProgram()});
    EXPECT_EQ(next.wait(10), std::optional(0)) << next.output();
    EXPECT_TRUE(waitFor([&] { return instance->printed("Posting the command teleprompterScrollToNext"); })) << instance->output();
    EXPECT_TRUE(instance->printed("The socket " + socket.string() + " was removed; listening on it again"));
}

TEST(ProgramE2ETests, ACleanQuitLeavesTheSessionsEndInTheAnalyticsFile)
{
    auto instance = startInstance();
    ASSERT_TRUE(waitFor([&] { return instance->printed("Track: session"); })) << "the window became active: " << instance->output();
    instance->signal(SIGTERM);
    ASSERT_EQ(instance->wait(10), std::optional(0)) << instance->output();
    EXPECT_TRUE(instance->printed("Launch count: "));
    EXPECT_TRUE(instance->printed("\nSessions: "));

    std::vector<std::string> events, properties;
    const auto file = services::BackendServices::defaultFolder() / "analytics-events.jsonl";
    for (const auto& line : [&] {
             std::vector<std::string> lines;
             std::string text = readFile(file), current;
             for (char c : text)
                 if (c == '\n')
                     lines.push_back(std::exchange(current, {}));
                 else
                     current += c;
             return lines;
         }()) {
        auto json = nlohmann::json::parse(line);
        (json.at("type") == "event" ? events : properties).push_back(json.at("name").get<std::string>());
    }
    EXPECT_EQ(std::ranges::count(events, "launch"), 0) << testing::PrintToString(events);
    EXPECT_EQ(std::ranges::count(events, "session"), 0);
    EXPECT_EQ(std::ranges::count(events, "session_End"), 1);
    EXPECT_EQ(std::ranges::count(properties, "deviceModelCode"), 1) << testing::PrintToString(properties);
}

TEST(ProgramE2ETests, AColdStartWithARecordURLPostsTheCommandOnceItsWindowIsUp)
{
    Program cold({{"bivista://record"}});
    ASSERT_TRUE(waitFor([&] { return fs::exists(socketIn(testing_support::testHome())); })) << cold.output();
    EXPECT_TRUE(waitFor([&] { return cold.printed("Posting the command startVideoRecording"); })) << cold.output();
    Program ping({{"bivista://ping"}, kNoDisplay});
    ASSERT_EQ(ping.wait(10), std::optional(0)) << ping.output();
    ASSERT_TRUE(waitFor([&] { return cold.printed("Opening bivista://ping"); })) << cold.output();
    EXPECT_EQ(cold.occurrences("Posting the command startVideoRecording"), 1u);
}

namespace {

bool holdsControlCharacter(std::string_view text)
{
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The bytes of a console that no outside text may have put there: terminal controls, and a line
// that starts the way the program's own records do but was forged inside a request.
bool consoleWasTamperedWith(const std::string& output)
{
    return output.find('\x1b') != std::string::npos || output.find('\x07') != std::string::npos
        || output.find("\n2026-01-01 00:00:00.000 info") != std::string::npos;
}

} // namespace

TEST(ProgramE2ETests, TextFromTheSocketsReachesTheConsolesAndAnswersEscaped)
{
    auto instance = startInstance();
    const std::string forged = "\n2026-01-01 00:00:00.000 info [com.vantrel.Bivista-Pro:App] FORGED";
    const std::pair<std::string, fs::path> requests[] = {
        {R"({"open":["bivista://other?\u001b]0;X\u0007"]})", socketIn(testing_support::testHome())},
        {R"({"action":"recordVideo\n2026-01-01 00:00:00.000 info [com.vantrel.Bivista-Pro:App] FORGED"})", socketIn(testing_support::testHome())},
        {R"({"action":"takePhoto\u001b]0;X\u0007\n2026-01-01 00:00:00.000 info [com.vantrel.Bivista-Pro:App] FORGED"})",
            remoteSocketIn(testing_support::testHome())},
    };
    for (const auto& [line, socket] : requests) {
        SCOPED_TRACE(line);
        auto answer = exchange(socket, line + "\n", 1);
        ASSERT_EQ(answer.lines.size(), 1u);
        const auto json = nlohmann::json::parse(answer.lines[0]);
        EXPECT_EQ(json.at("ok"), false);
        EXPECT_FALSE(holdsControlCharacter(json.at("error").get<std::string>())) << answer.lines[0];
    }
    // A start whose action the program refuses says so on its standard error.
    Program refused({{"--action", "record\x1b]0;X\x07" + forged}, kNoDisplay});
    EXPECT_EQ(refused.wait(10), std::optional(1));
    EXPECT_FALSE(consoleWasTamperedWith(refused.output())) << refused.output();
    EXPECT_EQ(std::ranges::count(refused.output(), '\n'), 1) << refused.output();

    Program ping({{"bivista://ping"}, kNoDisplay});
    ASSERT_EQ(ping.wait(10), std::optional(0)) << ping.output();
    ASSERT_TRUE(waitFor([&] { return instance->occurrences("Opening bivista://ping") == 2; })) << instance->output();
    EXPECT_TRUE(instance->printed(R"(Refused a request: "bivista://other?\x1B]0;X\x07" is not a URL)")) << instance->output();
    EXPECT_TRUE(instance->printed(R"(Unknown action "takePhoto\x1B]0;X\x07\n2026-01-01)")) << instance->output();
    EXPECT_FALSE(consoleWasTamperedWith(instance->output())) << instance->output();
}

TEST(ProgramE2ETests, ALineHoldingANulIsRefusedOnBothSocketsAndDoesNothing)
{
    using namespace std::string_literals;
    auto instance = startInstance();
    const auto home = testing_support::testHome();
    auto opened = exchange(socketIn(home), R"({"open":["bivista://record"]})"s + '\0' + "garbage\n", 1);
    ASSERT_EQ(opened.lines.size(), 1u);
    EXPECT_NE(opened.lines[0].find(R"("ok":false)"), std::string::npos) << opened.lines[0];
    EXPECT_NE(opened.lines[0].find("NUL byte"), std::string::npos) << opened.lines[0];
    auto stopped = exchange(remoteSocketIn(home), R"({"action":"stopVideoRecording"})"s + '\0' + R"({"action":"takePhoto"} trailing)" "\n", 1);
    ASSERT_EQ(stopped.lines.size(), 1u);
    EXPECT_NE(stopped.lines[0].find(R"("ok":false)"), std::string::npos) << stopped.lines[0];
    EXPECT_NE(stopped.lines[0].find("NUL byte"), std::string::npos) << stopped.lines[0];

    Program ping({{"bivista://ping"}, kNoDisplay});
    ASSERT_EQ(ping.wait(10), std::optional(0)) << ping.output();
    ASSERT_TRUE(waitFor([&] { return instance->occurrences("Opening bivista://ping") == 2; })) << instance->output();
    EXPECT_FALSE(instance->printed("Posting the command")) << instance->output();
    EXPECT_FALSE(instance->printed("Opening bivista://record")) << instance->output();
}

TEST(ProgramE2ETests, ARemovedInstanceSocketIsListenedOnAgainAndALaterStartIsServed)
{
    auto instance = startInstance();
    const auto socket = socketIn(testing_support::testHome());
    fs::remove(socket);
    // No wait here: the start itself waits for the window to listen again.
    Program record({{"bivista://record"}, kNoDisplay});
    EXPECT_EQ(record.wait(10), std::optional(0)) << record.output();
    EXPECT_TRUE(waitFor([&] { return instance->printed("Posting the command startVideoRecording"); })) << instance->output();
    EXPECT_TRUE(fs::exists(socket));
    EXPECT_TRUE(instance->printed("The socket " + socket.string() + " was removed; listening on it again"));
}

// `rm -rf` of the sockets' folder while the window ran left it unreachable for good: the remote
// said it was not running, and every later start opened a second window, even once another start
// had made the folder again. The window makes the folder again, private, and listens there.
TEST(ProgramE2ETests, TheSocketsFolderRemovedIsMadeAgainAndTheWindowIsReachedThere)
{
    auto instance = startInstance();
    const auto socket = socketIn(testing_support::testHome());
    const auto folder = socket.parent_path();
    // Its status does not matter: the window may make the folder again before rm is done with it.
    [[maybe_unused]] int removed = std::system(("rm -rf '" + folder.string() + "'").c_str());
    for (const auto& path : {socket, remoteSocketIn(testing_support::testHome())})
        EXPECT_TRUE(waitFor([&] { return instance->printed("Listening on " + path.string() + " again"); })) << instance->output();
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    Program next({{"next"}, kNoDisplay, std::nullopt, remoteProgram()});
    EXPECT_EQ(next.wait(10), std::optional(0)) << next.output();
    EXPECT_TRUE(waitFor([&] { return instance->printed("Posting the command teleprompterScrollToNext"); })) << instance->output();
    Program record({{"bivista://record"}, kNoDisplay});
    EXPECT_EQ(record.wait(10), std::optional(0)) << "no second window: " << record.output();
    EXPECT_TRUE(waitFor([&] { return instance->printed("Posting the command startVideoRecording"); })) << instance->output();
    EXPECT_TRUE(instance->running());
}

// Where the runtime folder's instance folder was another user's, every start opened a window of
// its own and the remote said the program was not running; in a runtime folder open to everyone,
// another user could bring that about by renaming the window's folder away. The window refuses
// such a folder, says why once, and listens in the cache's folder, where later starts and the
// remote find it.
TEST(ProgramE2ETests, ARuntimeFolderNotOursAloneIsRefusedAndTheCachesIsUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it gives the runtime folder's instance folder to user 65534";
    const auto home = testing_support::testHome();
    const auto socket = socketIn(home);
    struct Case {
        const char* name;
        fs::perms runtimeMode;
        bool theirsInside; // the instance folder there is user 65534's
        std::string reason;
    };
    const Case cases[] = {
        {"an instance folder of another user", fs::perms::owner_all, true, "The instance folder {} belongs to user id 65534"},
        {"a runtime folder open to everyone", fs::perms::all, false, "The runtime folder {} may be written by other users (mode 0777)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto runtime = testing_support::makeTempDir("runtime");
        fs::permissions(runtime, c.runtimeMode, fs::perm_options::replace);
        const auto inside = runtime / "com.vantrel.Bivista-Pro";
        if (c.theirsInside) {
            fs::create_directory(inside);
            fs::permissions(inside, fs::perms::owner_all, fs::perm_options::replace);
            ASSERT_EQ(::chown(inside.c_str(), 65534, 65534), 0);
        }
        std::string reason = c.reason;
        reason.replace(reason.find("{}"), 2, (c.theirsInside ? inside : runtime).string());
        reason += "; it is not used: the instance lives in " + socket.parent_path().string() + " instead";
        // The test's home as the user's own: the runtime folder is chosen only without BIVISTA_HOME.
        std::map<std::string, std::optional<std::string>> environment{
            {"BIVISTA_HOME", std::nullopt}, {"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"XDG_CACHE_HOME", std::nullopt}};
        Program instance({{}, environment});
        ASSERT_TRUE(waitFor([&] { return foundation::localsocket::lookAt(socket) == foundation::localsocket::PathState::liveSocket; }))
            << instance.output();
        EXPECT_TRUE(waitFor([&] { return instance.printed(reason); })) << instance.output();

        environment.insert(kNoDisplay.begin(), kNoDisplay.end());
        Program record({{"bivista://record"}, environment});
        EXPECT_EQ(record.wait(10), std::optional(0)) << "no second window: " << record.output();
        Program next({{"next"}, environment, std::nullopt, remoteProgram()});
        EXPECT_EQ(next.wait(10), std::optional(0)) << next.output();
        EXPECT_TRUE(waitFor([&] { return instance.printed("Posting the command teleprompterScrollToNext"); })) << instance.output();
        EXPECT_TRUE(waitFor([&] { return instance.printed("Posting the command startVideoRecording"); })) << instance.output();
        EXPECT_EQ(instance.occurrences(reason), 1u) << "said once, by the window";
        EXPECT_TRUE(c.theirsInside ? fs::is_empty(inside) : !fs::exists(inside)) << "nothing of ours in that folder";
        instance.signal(SIGTERM);
        EXPECT_EQ(instance.wait(10), std::optional(0)) << instance.output();
    }
}

TEST(ProgramE2ETests, AFolderOnTheSocketPathLeavesOneWindowAndLaterStartsSayWhy)
{
    const auto socket = socketIn(testing_support::testHome());
    fs::create_directories(socket);
    fs::permissions(socket.parent_path(), fs::perms::owner_all);
    const std::string reason = "The socket path " + socket.string() + " holds a folder, not this program's socket";
    Program first({});
    ASSERT_TRUE(waitFor([&] { return first.printed("Track: session"); })) << "the window is up: " << first.output();
    EXPECT_TRUE(first.printed(reason + "; it is left alone, and listened on once it is gone")) << first.output();
    for (int start = 0; start < 2; ++start) {
        Program later({{"bivista://record"}});
        EXPECT_EQ(later.wait(10), std::optional(1)) << "no second window: " << later.output();
        EXPECT_TRUE(later.output().starts_with("bivista: " + reason)) << later.output();
    }
    EXPECT_TRUE(first.running());
    EXPECT_FALSE(first.printed("Posting the command startVideoRecording"));
    EXPECT_TRUE(fs::is_directory(socket)) << "left alone";
}

// Where the sockets' paths were longer than a socket address holds (107 bytes: a long
// BIVISTA_HOME, or no runtime folder and a home past about 58 characters), each window logged that
// it could not receive requests and every start opened a window of its own. One window holds for
// any path now: a second start hands its request to it, and the remote reaches it.
TEST(ProgramE2ETests, AHomeOfAnyLengthKeepsOneWindowThatBothSocketsReach)
{
    const auto home = testing_support::makeTempDir("home") / std::string(100, 'h');
    fs::create_directories(home);
    ASSERT_GT(socketIn(home).native().size(), 107u);
    ASSERT_GT(remoteSocketIn(home).native().size(), 107u);
    auto inHome = [&](std::map<std::string, std::optional<std::string>> environment) {
        environment["BIVISTA_HOME"] = home.string();
        return environment;
    };
    Program first({{}, inHome({})});
    ASSERT_TRUE(waitFor([&] { return fs::exists(socketIn(home)) && fs::exists(remoteSocketIn(home)); })) << first.output();
    Program second({{"bivista://record"}, inHome(kNoDisplay)});
    EXPECT_EQ(second.wait(10), std::optional(0)) << "handed to the first window: " << second.output();
    EXPECT_TRUE(waitFor([&] { return first.printed("Posting the command startVideoRecording"); })) << first.output();
    Program remote({{"next"}, inHome(kNoDisplay), std::nullopt, remoteProgram()});
    EXPECT_EQ(remote.wait(10), std::optional(0)) << remote.output();
    EXPECT_TRUE(waitFor([&] { return first.printed("Posting the command teleprompterScrollToNext"); })) << first.output();
    EXPECT_FALSE(first.printed("too long")) << first.output();
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(10), std::optional(0)) << first.output();
    EXPECT_FALSE(fs::exists(socketIn(home)));
    EXPECT_FALSE(fs::exists(remoteSocketIn(home)));
}

// Sixteen idle connections held open on a socket (the user's own scripts) had every later
// connection closed at once: the remote and a second start failed with "closed the connection
// without an answer", and the window logged each refusal. A later one now waits for the first idle
// one to be cut (after its 2 s of silence), inside its own 3 s, and the wait is logged once.
TEST(ProgramE2ETests, SixteenIdleConnectionsHoldNoCommandBack)
{
    auto instance = startInstance();
    const auto home = testing_support::testHome();
    struct Case {
        const char* name;
        fs::path socket;
        Program::Options command;
        const char* posted;
    } cases[] = {
        {"remote.sock", remoteSocketIn(home), {{"next"}, kNoDisplay, std::nullopt, remoteProgram()},
            "Posting the command teleprompterScrollToNext"},
        {"instance.sock", socketIn(home), {{"bivista://record"}, kNoDisplay}, "Posting the command startVideoRecording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<testing_support::RawSocketClient>> idle;
        for (int i = 0; i < 16; ++i) {
            idle.push_back(std::make_unique<testing_support::RawSocketClient>(c.socket));
            ASSERT_TRUE(idle.back()->connected());
        }
        // Well into the idle ones' silence, so that the command waits less than a second for them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        Program command(c.command);
        EXPECT_EQ(command.wait(10), std::optional(0)) << command.output();
        EXPECT_TRUE(waitFor([&] { return instance->printed(c.posted); })) << instance->output();
    }
    EXPECT_EQ(instance->occurrences("wait for a free slot"), 2u) << instance->output();
    EXPECT_FALSE(instance->printed("too many at once")) << instance->output();
}

namespace {

// The lines of `output` that `holds` picks, and how many notes they tell of: each itself, and the
// others it counts ("… (and 12 more like it in the last second)").
struct Told {
    std::size_t lines = 0;
    std::size_t notes = 0;
};
Told told(const std::string& output, const std::function<bool(const std::string&)>& holds)
{
    Told result;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!holds(line))
            continue;
        ++result.lines;
        ++result.notes;
        if (auto more = line.rfind(" (and "); more != std::string::npos)
            result.notes += std::stoul(line.substr(more + 6));
    }
    return result;
}

std::function<bool(const std::string&)> holding(std::string marker)
{
    return [marker](const std::string& line) { return line.find(marker) != std::string::npos; };
}

} // namespace

// One client reconnecting with {"bad":1} for 5 s had the window log 56,771 lines, and with
// {"action":"zzz"} 123,380 (each also a console line of its own); the waits for a free slot were
// logged 213 times. Each kind is logged (and the unknown action written) at most once a second now,
// with the count of the others, and a good command from another client is answered all along.
TEST(ProgramE2ETests, AFloodOfRefusedMessagesLeavesAFewLinesASecondAndGoodCommandsAnswered)
{
    auto instance = startInstance();
    const auto socket = remoteSocketIn(testing_support::testHome());
    constexpr double kFloodSeconds = 3;
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> flooding{true};
    std::size_t sent[2] = {};
    // Connects, sends, and goes without waiting for the answer: the connections pile up.
    std::thread flood([&] {
        const std::string lines[] = {R"({"bad":1})" "\n", R"({"action":"zzz"})" "\n"};
        for (std::size_t i = 0; flooding; ++i) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            auto address = foundation::localsocket::SocketAddress::of(socket);
            if (address && ::connect(fd, address->get(), address->length()) == 0
                && ::send(fd, lines[i % 2].data(), lines[i % 2].size(), MSG_NOSIGNAL) == static_cast<ssize_t>(lines[i % 2].size()))
                ++sent[i % 2];
            ::close(fd);
        }
    });
    std::vector<double> answers;
    while (std::chrono::steady_clock::now() - started < std::chrono::duration<double>(kFloodSeconds)) {
        const auto asked = std::chrono::steady_clock::now();
        testing_support::RawSocketClient good(socket);
        good.send(R"({"action":"teleprompterScrollToNext"})" "\n");
        EXPECT_EQ(good.line(), R"({"ok":true})");
        answers.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    flooding = false;
    flood.join();
    ASSERT_GT(sent[0], 100u) << "a flood";
    ASSERT_GT(sent[1], 100u) << "a flood";

    const auto noAction = holding(R"(] Refused a remote message: The message has no "action")");
    const auto unknown = holding(R"(] Refused a remote message: Unknown action "zzz")");
    const auto written = [](const std::string& line) { return line == "zzz" || line.starts_with("zzz (and "); };
    // Every refusal is told, and every unknown action written, the last second's once it is over.
    EXPECT_TRUE(waitFor([&] {
        const auto output = instance->output();
        return told(output, noAction).notes == sent[0] && told(output, unknown).notes == sent[1]
            && told(output, written).notes == sent[1];
    })) << told(instance->output(), noAction).notes << " of " << sent[0] << ", " << told(instance->output(), unknown).notes
        << " and " << told(instance->output(), written).notes << " of " << sent[1];
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto output = instance->output();
    // One line a second of each kind, and the first at once.
    const auto bound = static_cast<std::size_t>(seconds) + 2;
    const std::pair<const char*, std::function<bool(const std::string&)>> kinds[] = {
        {"no action", noAction}, {"unknown action", unknown}, {"the unknown action written", written},
        {"waits for a free slot", holding("] Connections wait for a free slot")}};
    for (const auto& [name, kind] : kinds) {
        SCOPED_TRACE(name);
        EXPECT_LE(told(output, kind).lines, bound) << "in " << seconds << " s";
    }
    ASSERT_FALSE(answers.empty());
    std::ranges::sort(answers);
    EXPECT_LT(answers.back(), 1.0) << "the slowest of " << answers.size() << " good commands during the flood";
    EXPECT_TRUE(waitFor([&] { return instance->occurrences("Posting the command teleprompterScrollToNext") == answers.size(); }))
        << instance->occurrences("Posting the command teleprompterScrollToNext") << " of " << answers.size();
    RecordProperty("slowestAnswerMs", static_cast<int>(answers.back() * 1000));
    std::printf("%zu + %zu refused messages in %.1f s; good commands answered in %.1f ms (median), %.1f ms (slowest of %zu)\n",
        sent[0], sent[1], seconds, answers[answers.size() / 2] * 1000, answers.back() * 1000, answers.size());
}
