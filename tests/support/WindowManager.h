#pragma once
// A window manager (openbox) on a test's own X server (VirtualDisplay), for the tests that need a
// window placed, framed, minimised and maximised as on a desktop, and xdotool to act on it as a
// person does. `ready()` is false, with the reason, when a program is missing or openbox did not
// take the display: such tests skip with that reason (scripts/setup --all installs both).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// What a shell command prints on its standard output (its errors go to /dev/null).
inline std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

inline bool hasProgram(const std::string& name)
{
    return !commandOutput("command -v " + name).empty();
}

class WindowManager {
public:
    explicit WindowManager(const std::string& display) : m_display(display)
    {
        for (const char* program : {"openbox", "xdotool", "xprop"})
            if (!hasProgram(program)) {
                m_reason = std::string(program) + " is not installed (scripts/setup --all installs it)";
                return;
            }
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("DISPLAY=", 0) != 0)
                variables.push_back(*entry);
        variables.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char program[] = "openbox", smDisable[] = "--sm-disable";
        char* argv[] = {program, smDisable, nullptr};
        if (posix_spawnp(&m_pid, "openbox", &actions, nullptr, argv, envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!m_pid) {
            m_reason = "openbox could not be started";
            return;
        }
        // A window manager that has taken the display names its check window on the root.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (commandOutput(x("xprop -root _NET_SUPPORTING_WM_CHECK")).find("window id") != std::string::npos) {
                m_ready = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_reason = "openbox did not take the display within 20 s";
    }
    ~WindowManager()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool ready() const { return m_ready; }
    const std::string& reason() const { return m_reason; }
    // A command line for the X tools on this display: x("xdotool getactivewindow").
    std::string x(const std::string& command) const { return "DISPLAY=" + m_display + " " + command; }

private:
    std::string m_display;
    pid_t m_pid = 0;
    bool m_ready = false;
    std::string m_reason;
};

} // namespace testing_support
