#pragma once
// The program `bivista` (built beside the test binary) as a process of its own, started as a user
// starts it: the test's environment (its BIVISTA_HOME, the offscreen platform) with the changes a
// test asks for, its output and errors in one file. A run still going when the object goes is
// killed.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TempHome.h"

namespace testing_support {

inline std::filesystem::path programPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bivista";
}

class Program {
public:
    // The exit statuses of a start that never became the program.
    static constexpr int kCannotRun = 98;
    static constexpr int kCannotSwitchUser = 99;

    struct Options {
        std::vector<std::string> arguments = {};
        // Values to set; none removes the variable.
        std::map<std::string, std::optional<std::string>> environment = {};
        std::optional<uid_t> user = std::nullopt;
        std::filesystem::path program = programPath();
        // Run in the child once its output and errors go to the file, to change its standard
        // descriptors (close one, put a pipe in its place).
        std::function<void()> console = {};
    };

    explicit Program(Options options) : m_output(makeTempDir("program") / "output")
    {
        if (options.user)
            std::filesystem::permissions(m_output.parent_path(), std::filesystem::perms::all);
        const auto& path = options.program;
        // A start that fails says why in its output, so that a test waiting for the program
        // reports that instead of waiting for something that never comes.
        const auto complain = [](const std::string& what) {
            const std::string line = what + ": " + std::strerror(errno) + "\n";
            [[maybe_unused]] auto written = ::write(2, line.data(), line.size());
        };
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (auto& argument : options.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        m_started = std::chrono::steady_clock::now();
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        int out = ::open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (options.console)
            options.console();
        for (auto& [name, value] : options.environment)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        // Root's supplementary groups go too: the program runs with that user's rights alone.
        if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 || ::setuid(*options.user) != 0)) {
            complain("cannot run as user " + std::to_string(*options.user));
            ::_exit(kCannotSwitchUser);
        }
        ::execv(path.c_str(), argv.data());
        complain("cannot run " + path.string());
        ::_exit(kCannotRun);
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
    pid_t pid() const { return m_pid; }
    void signal(int number) { ::kill(m_pid, number); }
    std::string output() const { return readFile(m_output); }
    bool printed(const std::string& text) const { return output().find(text) != std::string::npos; }
    std::size_t occurrences(const std::string& text) const
    {
        const auto all = output();
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
            ++count;
        return count;
    }

private:
    bool poll()
    {
        if (m_status)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_ended = std::chrono::steady_clock::now();
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    std::filesystem::path m_output;
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::chrono::steady_clock::time_point m_started, m_ended;
};

} // namespace testing_support
