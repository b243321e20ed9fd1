#pragma once
// An X server of one test alone (Xvfb, on a display number it picks itself), for the few tests that
// need Qt's X11 platform rather than the offscreen one: Qt starts threads of its own to talk to an
// X server. `display()` is the DISPLAY value; empty when Xvfb could not be started. Its one screen
// is 640 × 480 unless the test asks for another size ("1366x768").

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace testing_support {

class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& screenSize = "640x480")
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string fd = std::to_string(ready[1]);
        std::string size = screenSize + "x24";
        char program[] = "Xvfb", displayfd[] = "-displayfd", nolisten[] = "-nolisten", tcp[] = "tcp", screen[] = "-screen",
             zero[] = "0";
        char* argv[] = {program, displayfd, fd.data(), nolisten, tcp, screen, zero, size.data(), nullptr};
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd p {ready[0], POLLIN, 0};
        char c = 0;
        while (m_pid && ::poll(&p, 1, 20000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

} // namespace testing_support
