#pragma once
// A window manager (openbox) on a test's own X server (VirtualDisplay), for the tests that need a
// window placed, framed, minimised and maximised as on a desktop, and xdotool to act on it as a
// person does. `ready()` is false, with the reason, when a program is missing or openbox did not
// take the display: such tests skip with that reason (scripts/setup --all installs both).
//
// A bottom margin keeps that many pixels of the screen's bottom out of the work area
// (`_NET_WORKAREA`), as a desktop's panel does: openbox then runs on the system's configuration
// with only its margins changed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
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
    explicit WindowManager(const std::string& display, int bottomMargin = 0) : m_display(display)
    {
        for (const char* program : {"openbox", "xdotool", "xprop"})
            if (!hasProgram(program)) {
                m_reason = std::string(program) + " is not installed (scripts/setup --all installs it)";
                return;
            }
        if (bottomMargin > 0 && !writeConfiguration(bottomMargin))
            return;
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
        std::vector<std::string> arguments{"openbox", "--sm-disable"};
        if (!m_configuration.empty())
            arguments.insert(arguments.end(), {"--config-file", m_configuration.string()});
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "openbox", &actions, nullptr, argv.data(), envp.data()) != 0)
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
        if (!m_configuration.empty()) {
            std::error_code ignored;
            std::filesystem::remove(m_configuration, ignored);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool ready() const { return m_ready; }
    const std::string& reason() const { return m_reason; }
    // A command line for the X tools on this display: x("xdotool getactivewindow").
    std::string x(const std::string& command) const { return "DISPLAY=" + m_display + " " + command; }

private:
    // The system's rc.xml (its key and mouse bindings, its theme) with the margins given, or
    // the margins alone where the system has none.
    bool writeConfiguration(int bottomMargin)
    {
        const std::string margins = "<margins><top>0</top><bottom>" + std::to_string(bottomMargin)
            + "</bottom><left>0</left><right>0</right></margins>";
        std::string text;
        if (std::ifstream system("/etc/xdg/openbox/rc.xml"); system) {
            std::ostringstream read;
            read << system.rdbuf();
            text = read.str();
        }
        const std::regex existing("<margins>[\\s\\S]*?</margins>");
        if (std::regex_search(text, existing))
            text = std::regex_replace(text, existing, margins, std::regex_constants::format_first_only);
        else
            text = "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">" + margins + "</openbox_config>\n";
        m_configuration = std::filesystem::temp_directory_path()
            / ("openbox-rc-" + std::to_string(::getpid()) + "-" + m_display.substr(m_display.find(':') + 1) + ".xml");
        std::ofstream out(m_configuration);
        out << text;
        if (!out.flush()) {
            m_reason = "the window manager's configuration could not be written to " + m_configuration.string();
            return false;
        }
        return true;
    }

    std::string m_display;
    std::filesystem::path m_configuration;
    pid_t m_pid = 0;
    bool m_ready = false;
    std::string m_reason;
};

} // namespace testing_support
