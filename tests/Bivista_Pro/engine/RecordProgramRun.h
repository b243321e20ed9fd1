#pragma once
// Runs bivista-record (built beside the test binary) as a child process of the test, in a home of
// its own (none of what other tests of this process stored or left: a muted microphone, leftover
// movies to recover), with its output in files, so that a test can signal it, time it and read
// what it said. The child is killed if it outlives the wait's limit.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

std::filesystem::path recordProgramPath();

// Where the programs record their movies in `home` (BIVISTA_HOME), and where versions before did.
inline std::filesystem::path recordingFolder(const std::filesystem::path& home)
{
    return home / ".local" / "state" / "com.vantrel.Bivista-Pro" / "recordings";
}
inline std::filesystem::path earlierRecordingFolder(const std::filesystem::path& home)
{
    return home / ".cache" / "com.vantrel.Bivista-Pro" / "tmp";
}

struct RecordResult {
    int exitStatus = -1; // -1 when it ended by a signal (or did not end)
    int signal = 0;      // the signal that ended it
    double seconds = 0;  // from the start to the end
    long maxResidentKilobytes = 0;
    std::string output;  // standard output
    std::string errors;  // standard error
    nlohmann::json report; // the last line of standard output parsed, discarded when not JSON
};

// What the program may use, beyond what the test itself may.
struct ProgramLimits {
    // No file of the program may grow past this many bytes (RLIMIT_FSIZE), as `prlimit --fsize`
    // sets it; SIGXFSZ keeps its default action, which kills a program that does not ignore it.
    std::optional<std::uint64_t> fileSize;
    // A command the program runs under (unshare, strace), looked up on the PATH: the program's
    // path and arguments follow it. Empty: the program is started itself.
    std::vector<std::string> launcher;
    // What each standard descriptor (input, output, error) is in place of the run's own (/dev/null
    // to read, the files the result reads): closed, /dev/full, a pipe whose reader has gone, or a
    // pipe that is full and never read (as a console whose reader is stopped; its reader goes with
    // this object). Not with a file-size limit.
    enum class Console { own, closed, full, readerGone, neverRead };
    Console console[3] = {Console::own, Console::own, Console::own};
};

class RecordProgram {
public:
    // Starts the program now. `environment` adds to the test's environment (BIVISTA_HOME is the
    // run's home, made fresh unless `home` names one).
    RecordProgram(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {},
        std::filesystem::path home = {}, ProgramLimits limits = {});
    ~RecordProgram();
    RecordProgram(const RecordProgram&) = delete;
    RecordProgram& operator=(const RecordProgram&) = delete;

    pid_t pid() const { return m_pid; }
    const std::filesystem::path& home() const { return m_home; }
    // Polls the standard error until it holds `text` (true) or the limit passes (false).
    bool waitForError(const std::string& text, double limitSeconds) const;
    // Waits for the end (killing the program after `limitSeconds`).
    RecordResult wait(double limitSeconds = 100);

private:
    pid_t m_pid = -1;
    std::filesystem::path m_home;
    std::filesystem::path m_folder;
    double m_started = 0;
    bool m_waited = false;
    std::vector<int> m_unreadPipes; // the read ends of the pipes that are never read
};

} // namespace testing_support
