// The program `bivista-remote` as a terminal runs it: the real process, against a session of this
// test process in the test's own home (the child inherits BIVISTA_HOME). The real process is what
// these tests test, so they run with the end-to-end tests, one at a time.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/LocalSocket.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/watchconnectivity/WCSession.h"
#include "support/TempHome.h"

using namespace watchconnectivity;
using foundation::Dictionary;
namespace fs = std::filesystem;

namespace {

struct Run {
    int status = -1;
    std::string output; // standard output and error together
    std::string standardOutput;
};

// `console`, when given, runs in the child once its output and errors go to the run's files, to
// change its standard descriptors (close one, put a pipe in its place).
Run runRemote(const std::vector<std::string>& arguments, const std::optional<fs::path>& home = std::nullopt,
    std::optional<uid_t> user = std::nullopt, const std::function<void()>& console = {})
{
    const auto dir = testing_support::makeTempDir("run");
    const auto out = dir / "out", err = dir / "err";
    fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "bivista-remote";
    // Another user may not reach the build's folder (a checkout in a private folder): that user
    // runs a copy in a folder of its own that everyone may enter. The program links the project's
    // libraries statically and needs nothing beside it.
    std::optional<fs::path> copyFolder;
    if (user) {
        char folder[] = "/tmp/bivista-remote-program-XXXXXX";
        if (!::mkdtemp(folder)) {
            ADD_FAILURE() << "no folder for the program's copy: " << std::strerror(errno);
            return {};
        }
        copyFolder = folder;
        fs::permissions(*copyFolder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(program, *copyFolder / "bivista-remote");
        program = *copyFolder / "bivista-remote";
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        if (console)
            console();
        if (home)
            ::setenv("BIVISTA_HOME", home->c_str(), 1);
        if (user && (::setgid(*user) != 0 || ::setuid(*user) != 0))
            ::_exit(99);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(98);
    }
    Run run;
    int status = 0;
    // The child's process descriptor turns readable when it ends: a wait for that, with a minute
    // as the limit for a child that hangs.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd end{exited, POLLIN, 0};
    const bool ended = exited >= 0 && ::poll(&end, 1, 60'000) == 1 && ::waitpid(pid, &status, 0) == pid;
    if (exited >= 0)
        ::close(exited);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "bivista-remote did not end";
        return run;
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.standardOutput = testing_support::readFile(out);
    run.output = run.standardOutput + testing_support::readFile(err);
    if (copyFolder)
        fs::remove_all(*copyFolder);
    // The child's own statuses, before bivista-remote ran.
    if (run.status == 99)
        ADD_FAILURE() << "the child could not become user " << *user;
    if (run.status == 98)
        ADD_FAILURE() << "the child could not run " << program;
    return run;
}

// What the standard descriptors of this process's children that run bivista-remote are, as their
// links in /proc name them ("/dev/null", "socket:[…]"; "closed" for none).
std::vector<std::string> remoteConsoles()
{
    std::vector<std::string> consoles;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // pid (name) state ppid …
        const auto open = stat.find(" ("), close = stat.rfind(") ");
        if (open == std::string::npos || close == std::string::npos || stat.substr(open + 2, close - open - 2) != "bivista-remote")
            continue;
        if (std::atoi(stat.c_str() + close + 4) != ::getpid())
            continue;
        for (int fd = 0; fd <= 2; ++fd) {
            std::error_code error;
            const auto link = fs::read_symlink(entry.path() / "fd" / std::to_string(fd), error);
            consoles.push_back(error ? "closed" : link.string());
        }
    }
    return consoles;
}

class Receiver : public WCSessionDelegate {
public:
    std::optional<std::string> refusal;
    bool lookAtTheRemotesConsoles = false;
    std::vector<std::string> consoles; // of the remote that sent the latest message, while it waited
    void sessionDidReceiveMessageReplyHandler(WCSession&, const Dictionary& message, ReplyHandler reply) override
    {
        std::lock_guard lock(mutex);
        if (lookAtTheRemotesConsoles)
            consoles = remoteConsoles();
        messages.push_back(message);
        reply(refusal ? Dictionary{{"ok", false}, {"error", *refusal}} : Dictionary{{"ok", true}});
    }
    std::mutex mutex;
    std::vector<Dictionary> messages;
};

} // namespace

TEST(BivistaRemoteE2ETests, EachWordSendsItsActionAndTheAnswerIsTheExitStatus)
{
    foundation::ManualRunLoop loop;
    auto receiver = std::make_shared<Receiver>();
    auto session = WCSession::defaultSession();
    session->setDelegate(receiver);
    session->activate();
    ASSERT_EQ(session->activationState(), WCSessionActivationState::activated);

    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> refusal;
        int status;
        std::string printed;
        std::optional<std::string> action;
    };
    const Case cases[] = {
        {{"start"}, std::nullopt, 0, "", "startVideoRecording"},
        {{"stop"}, std::nullopt, 0, "", "stopVideoRecording"},
        {{"photo"}, std::nullopt, 0, "", "takePhoto"},
        {{"next"}, std::nullopt, 0, "", "teleprompterScrollToNext"},
        {{"photo"}, "The camera is busy", 1, "bivista-remote: The camera is busy\n", "takePhoto"},
        {{"snap"}, std::nullopt, 2, "bivista-remote: unknown command \"snap\"\nUsage: bivista-remote COMMAND", std::nullopt},
        {{"Photo"}, std::nullopt, 2, "unknown command \"Photo\"", std::nullopt},
        {{}, std::nullopt, 2, "bivista-remote: no command given\nUsage:", std::nullopt},
        {{"photo", "next"}, std::nullopt, 2, "bivista-remote: one command at a time\nUsage:", std::nullopt},
        {{"--help"}, std::nullopt, 0, "Usage: bivista-remote COMMAND", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string name;
        for (auto& argument : c.arguments)
            name += argument + " ";
        SCOPED_TRACE(name);
        receiver->refusal = c.refusal;
        {
            std::lock_guard lock(receiver->mutex);
            receiver->messages.clear();
        }
        auto run = runRemote(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.printed.empty())
            EXPECT_EQ(run.output, "");
        else
            EXPECT_TRUE(run.output.starts_with(c.printed) || run.output.find(c.printed) != std::string::npos) << run.output;
        session->queue()->sync([] {});
        std::lock_guard lock(receiver->mutex);
        if (c.action)
            EXPECT_EQ(receiver->messages, (std::vector<Dictionary>{{{"action", *c.action}}}));
        else
            EXPECT_TRUE(receiver->messages.empty());
    }
    auto help = runRemote({"--help"});
    for (const char* word : {"start", "stop", "photo", "next"})
        EXPECT_NE(help.standardOutput.find(std::string("  ") + word + " "), std::string::npos) << help.standardOutput;

    session->deactivate();
    auto alone = runRemote({"photo"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.output, "bivista-remote: Bivista is not running\n");
}

// Where the socket's path is longer than a socket address holds (108 bytes: a long home), the
// remote could not reach the program ("too long for a Unix socket"); it reaches it now, and says
// the program is not running when nothing listens there.
TEST(BivistaRemoteE2ETests, AProgramInAHomeOfAnyLengthIsReached)
{
    foundation::ManualRunLoop loop;
    const auto home = testing_support::makeTempDir("home") / std::string(100, 'h');
    const auto folder = home / ".cache" / "com.vantrel.Bivista-Pro" / "run";
    ASSERT_GT((folder / "remote.sock").native().size(), 107u);
    auto receiver = std::make_shared<Receiver>();
    auto session = WCSession::make({.folder = folder});
    session->setDelegate(receiver);
    session->activate();
    ASSERT_EQ(session->activationState(), WCSessionActivationState::activated);
    auto run = runRemote({"next"}, home);
    EXPECT_EQ(run.status, 0) << run.output;
    session->queue()->sync([] {});
    {
        std::lock_guard lock(receiver->mutex);
        EXPECT_EQ(receiver->messages, (std::vector<Dictionary>{{{"action", "teleprompterScrollToNext"}}}));
    }
    session->deactivate();
    auto alone = runRemote({"next"}, home);
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.output, "bivista-remote: Bivista is not running\n");
}

// Something other than a socket on the remote's path was taken for a program that is not running;
// the remote names it, as a second start of the window does for its own socket.
TEST(BivistaRemoteE2ETests, SomethingElseOnTheSocketPathIsNamed)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a folder", [](const fs::path& path) { fs::create_directory(path); }},
        {"a file", [](const fs::path& path) { testing_support::writeFile(path, "notes"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto home = testing_support::makeTempDir("home");
        const auto folder = home / ".cache" / "com.vantrel.Bivista-Pro" / "run";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        const auto socket = folder / "remote.sock";
        c.make(socket);
        auto run = runRemote({"next"}, home);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.output.starts_with("bivista-remote: The socket path " + socket.string() + " holds " + c.what))
            << run.output;
        EXPECT_EQ(run.output.find("not running"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::exists(socket)) << "left alone";
    }
}

// With the remote socket's backlog full (a script holding 64 idle connections) the remote said
// "Bivista is not running" of a program that ran; it says the program is busy now.
TEST(BivistaRemoteE2ETests, AFullBacklogIsBusyNotNotRunning)
{
    const auto home = testing_support::makeTempDir("home");
    const auto folder = home / ".cache" / "com.vantrel.Bivista-Pro" / "run";
    ASSERT_TRUE(foundation::localsocket::ensurePrivateFolder(folder));
    auto address = foundation::localsocket::SocketAddress::of(folder / "remote.sock");
    ASSERT_TRUE(address);
    // A listener that takes nothing: its backlog fills.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, address->get(), address->length()), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting;
    for (int fd; (fd = foundation::localsocket::connectTo(*address)) >= 0 && waiting.size() < 100;)
        waiting.push_back(fd);
    ASSERT_EQ(errno, EAGAIN);
    auto run = runRemote({"next"}, home);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.output.starts_with("bivista-remote: The program is busy: ")) << run.output;
    EXPECT_EQ(run.output.find("not running"), std::string::npos) << run.output;
    for (int fd : waiting)
        ::close(fd);
    ::close(listener);
}

// Run by a user who may not enter the socket's folder, the remote said its path "holds something
// that is not a socket"; it says permission denied now.
TEST(BivistaRemoteE2ETests, AUserWhoMayNotEnterTheFolderIsToldPermissionDenied)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it runs the remote as user 65534 beside a folder of root's";
    foundation::ManualRunLoop loop;
    char templ[] = "/tmp/bivista-remote-XXXXXX";
    ASSERT_TRUE(::mkdtemp(templ));
    const fs::path home = templ;
    const auto folder = home / ".cache" / "com.vantrel.Bivista-Pro" / "run";
    ASSERT_TRUE(foundation::localsocket::ensurePrivateFolder(folder));
    for (const auto& open : {home, home / ".cache", home / ".cache" / "com.vantrel.Bivista-Pro"})
        fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    auto session = WCSession::make({.folder = folder});
    session->activate();
    ASSERT_EQ(session->activationState(), WCSessionActivationState::activated);
    auto run = runRemote({"next"}, home, 65534);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "bivista-remote: The socket path " + (folder / "remote.sock").string()
        + " cannot be reached: Permission denied\n");
    session->deactivate();
    fs::remove_all(home);
}

// bivista-remote left closed standard descriptors closed: the socket to the program took the first
// free number, so a line for that console would have gone into the socket. And it kept SIGPIPE's
// default: its help into a pipe whose reader had gone ended it by the signal, with no status of its
// own. Closed descriptors are opened on /dev/null first of all now, and a console gone fails its
// write, as in the other programs.
TEST(BivistaRemoteE2ETests, ClosedConsolesAreOpenedOnDevNullAndAConsoleWhoseReaderWentEndsNothing)
{
    foundation::ManualRunLoop loop;
    auto receiver = std::make_shared<Receiver>();
    receiver->lookAtTheRemotesConsoles = true;
    auto session = WCSession::defaultSession();
    session->setDelegate(receiver);
    session->activate();
    ASSERT_EQ(session->activationState(), WCSessionActivationState::activated);
    auto run = runRemote({"next"}, std::nullopt, std::nullopt, [] {
        ::close(0);
        ::close(1);
        ::close(2);
    });
    EXPECT_EQ(run.status, 0);
    session->queue()->sync([] {});
    {
        std::lock_guard lock(receiver->mutex);
        EXPECT_EQ(receiver->consoles, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    }
    session->deactivate();

    int gone[2] = {-1, -1};
    ASSERT_EQ(::pipe2(gone, O_CLOEXEC), 0);
    ::close(gone[0]);
    auto help = runRemote({"--help"}, std::nullopt, std::nullopt, [&] { ::dup2(gone[1], 1); });
    ::close(gone[1]);
    EXPECT_EQ(help.status, 0) << "128 + SIGPIPE is " << 128 + SIGPIPE;
}
