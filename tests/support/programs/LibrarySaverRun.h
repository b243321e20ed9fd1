#pragma once
// Runs library_saver (tests/support/programs/LibrarySaver.cpp, built beside the test binaries)
// over a library's folders for one movie, moved in ("move") or copied as from another file system
// ("copy"). With a step ("moving", "copied", "named", "sourceRemoved") the program is killed once
// it says it stands there, as a user's kill or a crash would, and what it said is returned ("named\n");
// without one it runs as the next start of the library (saving the movie if it is still there) and
// its last words are returned ("finished ok\n").

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testing_support {

inline std::string runLibrarySaver(const std::filesystem::path& photos, const std::filesystem::path& videos,
    const std::filesystem::path& movie, const std::string& mode, const std::string& step = {})
{
    const std::filesystem::path helper = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "library_saver";
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::execl(helper.c_str(), helper.c_str(), photos.c_str(), videos.c_str(), movie.c_str(), mode.c_str(),
            step.empty() ? nullptr : step.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    char c;
    while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
        said += c;
    ::close(out[0]);
    if (!step.empty())
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}

} // namespace testing_support
