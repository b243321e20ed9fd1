// Our programs as they start: real processes stopped at their first thread, where a SIGTERM that
// comes while a program is still starting finds it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TempHome.h"
#include "tests/support/FirstClone.h"
#include "tests/support/VirtualDisplay.h"

extern char** environ;

namespace fs = std::filesystem;
using testing_support::TraceStop;

namespace {

fs::path program(const std::string& name)
{
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

// One of our programs, traced from its exec on (testing_support::traceMe), its output in a file.
class TracedProgram {
public:
    TracedProgram(const std::string& name, const std::vector<std::string>& arguments,
        const std::map<std::string, std::optional<std::string>>& environment)
        : m_folder(testing_support::makeTempDir("traced"))
    {
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (const auto equals = text.find('='); equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [variable, value] : environment)
            value ? void(variables[variable] = *value) : void(variables.erase(variable));
        for (const auto& [variable, value] : variables)
            m_environment.push_back(variable + "=" + value);
        m_arguments.push_back(program(name).string());
        m_arguments.insert(m_arguments.end(), arguments.begin(), arguments.end());

        // Only async-signal-safe calls between fork and exec: everything is made before.
        std::vector<char*> argv, envp;
        for (auto& argument : m_arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (auto& variable : m_environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const std::string output = (m_folder / "stdout").string(), errors = (m_folder / "stderr").string();
        m_pid = ::fork();
        if (m_pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(97);
            if (!testing_support::traceMe())
                ::_exit(96);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(98);
        }
    }
    ~TracedProgram()
    {
        if (!m_status) {
            // A child stopped at its exit is not woken by SIGKILL alone: the trace lets go of it.
            ::kill(m_pid, SIGKILL);
            testing_support::detachTrace(m_pid);
            ::waitpid(m_pid, nullptr, __WALL);
        }
    }

    pid_t pid() const { return m_pid; }
    TraceStop runToFirstClone()
    {
        int status = -1;
        auto stop = testing_support::runToFirstClone(m_pid, 60, &status);
        if (stop == TraceStop::ended || stop == TraceStop::timedOut)
            m_status = status;
        return stop;
    }
    // Lets it go on untraced and waits for its end: the status, or 128 + the signal that ended it.
    std::optional<int> detachAndWait(double seconds)
    {
        if (!m_status && testing_support::detachTrace(m_pid)) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            int status = 0;
            while (std::chrono::steady_clock::now() < end) {
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return m_status;
    }
    std::string standardOutput() const { return testing_support::readFile(m_folder / "stdout"); }
    std::string standardError() const { return testing_support::readFile(m_folder / "stderr"); }
    std::string output() const { return standardOutput() + "--- stderr ---\n" + standardError(); }

private:
    fs::path m_folder;
    std::vector<std::string> m_arguments;
    std::vector<std::string> m_environment;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

bool tracingAllowed()
{
    TracedProgram probe("bivista-remote", {"--help"}, {});
    return probe.runToFirstClone() == TraceStop::exiting;
}

// The window on a real X server (Qt's X11 platform starts threads of its own while the
// application object is made; the offscreen platform starts none), in a home of its own.
std::map<std::string, std::optional<std::string>> onDisplay(const std::string& display, const fs::path& home)
{
    return {{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt},
        {"BIVISTA_HOME", home.string()}};
}

} // namespace

// SIGTERM, SIGINT and SIGHUP are caught, and SIGXFSZ ignored (SIGPIPE too, by the two programs that
// record and by bivista-remote), before a program makes its first thread; a program that makes none
// has SIGXFSZ ignored by the time it ends. A console closed by its reader killed either recording
// program, or the remote, with SIGPIPE. bivista-record used to catch the first two only after its
// options and a thread of its own, the window only after Qt had started, neither caught SIGHUP, and
// no program ignored SIGXFSZ (a file-size limit killed the recorder mid-write).
TEST(ProgramStartE2ETests, EveryProgramSetsItsSignalsBeforeItsFirstThread)
{
    if (!tracingAllowed())
        GTEST_SKIP() << "this system does not let a test trace its child";
    testing_support::VirtualDisplay x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb could not be started";
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        std::map<std::string, std::optional<std::string>> environment;
        TraceStop stop;
        bool catchesStops;
        bool ignoresBrokenPipes; // the programs a user runs: a console closed by its reader never ends them
    } cases[] = {
        {"bivista-record", {"--seconds", "1"}, {{"BIVISTA_HOME", testing_support::makeTempDir("record-home").string()}},
            TraceStop::firstClone, true, true},
        {"bivista", {}, onDisplay(x.display(), testing_support::makeTempDir("window-home")), TraceStop::firstClone, true, true},
        {"bivista-remote", {"stop"}, {}, TraceStop::firstClone, false, true},
        {"library_saver", {}, {}, TraceStop::exiting, false, false},
        {"preferences_writer", {}, {}, TraceStop::exiting, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        TracedProgram traced(c.program, c.arguments, c.environment);
        ASSERT_EQ(traced.runToFirstClone(), c.stop) << traced.output();
        const auto signals = testing_support::signalDispositions(traced.pid());
        ASSERT_TRUE(signals);
        SCOPED_TRACE(signals->describe());
        if (c.stop == TraceStop::firstClone) {
            EXPECT_EQ(signals->threads, 1);
        }
        EXPECT_TRUE(signals->ignores(SIGXFSZ));
        EXPECT_EQ(signals->ignores(SIGPIPE), c.ignoresBrokenPipes);
        EXPECT_EQ(signals->catches(SIGTERM), c.catchesStops);
        EXPECT_EQ(signals->catches(SIGINT), c.catchesStops);
        EXPECT_EQ(signals->catches(SIGHUP), c.catchesStops);
    }
}

// A SIGTERM that comes as the program makes its first thread, still starting (a quarter of a
// second after a user started it, most of it spent loading shared libraries), used to end it by
// the default action. It now waits until the program can act on it: bivista-record stops before it
// records and still prints its report, the window quits the orderly way; both end with status 0.
TEST(ProgramStartE2ETests, ASigtermAtTheFirstThreadIsKeptAndEndsTheProgramInOrder)
{
    if (!tracingAllowed())
        GTEST_SKIP() << "this system does not let a test trace its child";
    testing_support::VirtualDisplay x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb could not be started";
    {
        SCOPED_TRACE("bivista-record");
        TracedProgram record("bivista-record", {"--seconds", "30"},
            {{"BIVISTA_HOME", testing_support::makeTempDir("record-home").string()}});
        ASSERT_EQ(record.runToFirstClone(), TraceStop::firstClone) << record.output();
        ::kill(record.pid(), SIGTERM);
        const auto status = record.detachAndWait(60);
        const std::string output = record.output();
        ASSERT_EQ(status, std::optional(0)) << output;
        EXPECT_NE(record.standardError().find("SIGTERM: stopping"), std::string::npos) << output;
        // Its report is its last line: nothing was recorded, so nothing was saved.
        std::string printed = record.standardOutput();
        while (!printed.empty() && printed.back() == '\n')
            printed.pop_back();
        const auto report = nlohmann::json::parse(printed.substr(printed.rfind('\n') + 1), nullptr, false);
        ASSERT_TRUE(report.is_object()) << output;
        EXPECT_TRUE(report["saved"].empty()) << output;
        EXPECT_TRUE(report["errors"].empty()) << output;
    }
    {
        SCOPED_TRACE("bivista");
        const fs::path home = testing_support::makeTempDir("window-home");
        TracedProgram window("bivista", {}, onDisplay(x.display(), home));
        ASSERT_EQ(window.runToFirstClone(), TraceStop::firstClone) << window.output();
        ::kill(window.pid(), SIGTERM);
        EXPECT_EQ(window.detachAndWait(60), std::optional(0)) << window.output();
        EXPECT_NE(window.standardError().find("Quitting"), std::string::npos) << window.output();
        EXPECT_FALSE(fs::exists(home / ".cache" / "com.vantrel.Bivista-Pro" / "run" / "instance.sock"));
    }
}
