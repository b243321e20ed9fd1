#pragma once
// A dbus-daemon of one test alone, whose address becomes the session bus while it lives; the
// desktop-service tests run their stand-in services on it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace testing_support {

class PrivateBus {
public:
    PrivateBus()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char program[] = "dbus-daemon", session[] = "--session", nofork[] = "--nofork", print[] = "--print-address=1";
        char* argv[] = {program, session, nofork, print, nullptr};
        if (posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        FILE* in = ::fdopen(out[0], "r");
        char line[512] = {};
        if (m_pid && in && std::fgets(line, sizeof line, in)) {
            m_address = line;
            while (!m_address.empty() && (m_address.back() == '\n' || m_address.back() == '\r'))
                m_address.pop_back();
        }
        if (in)
            std::fclose(in);
        if (!m_address.empty())
            ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }
    ~PrivateBus()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    bool ready() const { return !m_address.empty(); }
    // Where the daemon listens; it answers there once this is known.
    const std::string& address() const { return m_address; }

private:
    pid_t m_pid = 0;
    std::string m_address;
};

} // namespace testing_support
