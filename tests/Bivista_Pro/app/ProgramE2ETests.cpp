// The program `bivista` as a user starts it: real processes, the real socket, offscreen windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/uikit/UIImage.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::waitFor;
using Clock = std::chrono::steady_clock;

namespace {

fs::path programPath()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "bivista";
}

// One run of the program, its output in files.
class Program {
public:
    struct Options {
        std::vector<std::string> arguments = {};
        // Values to set; none removes the variable.
        std::map<std::string, std::optional<std::string>> environment = {};
        std::optional<uid_t> user = std::nullopt;
        fs::path program = programPath();
    };

    explicit Program(Options options) : m_output(testing_support::makeTempDir("program") / "output")
    {
        if (options.user)
            fs::permissions(m_output.parent_path(), fs::perms::all);
        m_started = Clock::now();
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        int out = ::open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (auto& [name, value] : options.environment)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        if (options.user && (::setgid(*options.user) != 0 || ::setuid(*options.user) != 0))
            ::_exit(99);
        const auto& path = options.program;
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (auto& argument : options.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(98);
    }
    ~Program()
    {
        if (!m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The exit status, or none when it still runs after `seconds` (it keeps running then).
    std::optional<int> wait(double seconds)
    {
        if (m_status)
            return m_status;
        waitFor([&] { return poll(); }, std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        return m_status;
    }
    bool running() { return !poll(); }
    double secondsToExit() const { return std::chrono::duration<double>(m_ended - m_started).count(); }
    void signal(int number) { ::kill(m_pid, number); }
    std::string output() const { return readFile(m_output); }
    bool printed(const std::string& text) const { return output().find(text) != std::string::npos; }

private:
    bool poll()
    {
        if (m_status)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_ended = Clock::now();
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    fs::path m_output;
    pid_t m_pid = -1;
    std::optional<int> m_status;
    Clock::time_point m_started, m_ended;
};

fs::path socketIn(const fs::path& home)
{
    return home / ".cache" / "com.vantrel.Bivista-Pro" / "run" / "instance.sock";
}

const std::map<std::string, std::optional<std::string>> kNoDisplay{
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};

// An instance whose main loop runs: it has shown a request forwarded to it. `claimed` tells when
// it holds the socket (by default: once the socket exists).
std::unique_ptr<Program> startInstance(std::function<bool(const Program&)> claimed = {})
{
    auto instance = std::make_unique<Program>(Program::Options{});
    if (!claimed)
        claimed = [](const Program&) { return fs::exists(socketIn(testing_support::testHome())); };
    EXPECT_TRUE(waitFor([&] { return claimed(*instance); })) << instance->output();
    Program ping({{"bivista://ping"}});
    EXPECT_EQ(ping.wait(10), std::optional(0)) << ping.output();
    EXPECT_TRUE(waitFor([&] { return instance->printed("Opening bivista://ping"); })) << instance->output();
    return instance;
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
    EXPECT_LT(seconds[seconds.size() / 2], 0.3) << "median seconds from start to exit of a forwarding start";
    EXPECT_TRUE(waitFor([&] { return instance->printed("Performing the action recordVideo"); }));
    EXPECT_TRUE(instance->printed("Opening bivista://record"));
    EXPECT_TRUE(instance->running());

    // Refused requests: the second start says why and fails; the instance goes on.
    for (const auto& arguments : {std::vector<std::string>{"https://example.org"}, std::vector<std::string>{"--action", "eraseAll"},
             std::vector<std::string>{"--bogus"}}) {
        Program refused({arguments, kNoDisplay});
        EXPECT_NE(refused.wait(10), std::optional(0));
        EXPECT_TRUE(refused.printed("bivista: ")) << refused.output();
    }
    EXPECT_TRUE(instance->running());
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
    EXPECT_TRUE(waitFor([&] { return instance->printed("Showing the remote command takePhoto"); })) << instance->output();
    EXPECT_TRUE(instance->printed("\ntakePhoto\n")) << "the action is written on arrival";

    // A killed program leaves the socket behind; the next start replaces it.
    instance->signal(SIGKILL);
    ASSERT_EQ(instance->wait(10), std::optional(128 + SIGKILL));
    ASSERT_TRUE(fs::exists(remoteSocket));
    auto next = startInstance([](const Program& p) { return p.printed("Replaced the socket of an instance that is gone"); });
    EXPECT_TRUE(waitFor([&] { return next->printed("Replaced the remote socket of a program that is gone"); })) << next->output();
    Program again({{"next"}, kNoDisplay, std::nullopt, remote});
    EXPECT_EQ(again.wait(10), std::optional(0)) << again.output();
    EXPECT_TRUE(waitFor([&] { return next->printed("Showing the remote command teleprompterScrollToNext"); }));

    // A clean end removes the socket, and the remote says so.
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(10), std::optional(0)) << next->output();
    EXPECT_FALSE(fs::exists(remoteSocket));
    Program late({{"stop"}, {}, std::nullopt, remote});
    EXPECT_EQ(late.wait(10), std::optional(1));
    EXPECT_EQ(late.output(), "bivista-remote: Bivista is not running\n");
}

TEST(ProgramE2ETests, TermAndIntQuitInOrderAndFreeTheSocket)
{
    for (int number : {SIGTERM, SIGINT}) {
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
    EXPECT_EQ(corner, (uikit::UIImage::Pixel{41, 23, 18, 255})) << "the placeholder screen's background";
    EXPECT_FALSE(fs::exists(socketIn(testing_support::testHome()))) << "a screenshot run stands alone";
}

TEST(ProgramE2ETests, AnInstalledProgramFindsItsBundleUnderShare)
{
    // <prefix>/bin/bivista with <prefix>/share/bivista/Info.json, as `cmake --install` lays it out.
    const auto prefix = testing_support::makeTempDir("prefix");
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "bivista");
    fs::copy_file(programPath(), prefix / "bin" / "bivista");
    fs::copy_file(programPath().parent_path() / "Info.json", prefix / "share" / "bivista" / "Info.json");
    const auto file = prefix / "shot.png";
    const auto run = [&] {
        Program installed({{"--screenshot", file.string(), "bivista://installed"}, {}, std::nullopt, prefix / "bin" / "bivista"});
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
    char templ[] = "/tmp/bivista-nobody-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    const fs::path home = templ;
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
    Program instance({{}, {{"BIVISTA_HOME", home.string()}, {"XDG_RUNTIME_DIR", std::nullopt}}, kNobody});
    const auto socket = socketIn(home);
    ASSERT_TRUE(waitFor([&] { return fs::exists(socket); })) << instance.output();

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
    instance.signal(SIGTERM);
    EXPECT_EQ(instance.wait(10), std::optional(0)) << instance.output();
    fs::remove_all(home);
}
