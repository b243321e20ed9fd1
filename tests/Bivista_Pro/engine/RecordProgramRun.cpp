/*
 * Starts the record program found beside the test binary as a child process, with an environment
 * made of the test's own, then BIVISTA_HOME, then the caller's entries, and with its standard
 * descriptors sent to files in a fresh run folder or to the console kinds the limits ask for. With
 * a file-size limit the child is made by fork, so that the limit and the SIGXFSZ action can be set
 * before exec; otherwise posix_spawnp applies file actions. wait polls the child until it ends or
 * the limit passes, then parses the last line of output.
 */
#include "tests/Bivista_Pro/engine/RecordProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/TempHome.h"

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Seconds on the monotonic clock as a double, so that starts, ends and limits can be added and
// compared directly; only differences between calls mean anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Resolves the running test binary through the /proc/self/exe link, so the record program must sit
// in the same directory.
fs::path recordProgramPath()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "bivista-record";
}

RecordProgram::RecordProgram(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
    fs::path home, ProgramLimits limits)
    : m_home(home.empty() ? makeTempDir("record-home") : std::move(home))
    , m_folder(makeTempDir("record-run"))
{
    // Later assignments win: the test's environment first, then BIVISTA_HOME, then `environment`,
    // so a BIVISTA_HOME passed by the caller replaces the run's home in the child.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        // An entry without '=' is dropped; the name ends at the first '=', so a value may itself
        // contain '='.
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables["BIVISTA_HOME"] = m_home.string();
    for (const auto& [name, value] : environment)
        variables[name] = value;
    std::vector<std::string> texts;
    for (const auto& [name, value] : variables)
        texts.push_back(name + "=" + value);
    // envp and argv point into texts and args, which must stay alive until the spawn or exec; each
    // array ends with the null pointer exec expects.
    std::vector<char*> envp;
    for (auto& text : texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    // With a launcher {"strace", "-f"}, args become strace, -f, the program path, then the
    // arguments, and only the first word is looked up on the PATH.
    std::vector<std::string> args = limits.launcher;
    args.push_back(recordProgramPath().string());
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::string program = args.front();
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::string output = (m_folder / "stdout").string();
    const std::string errors = (m_folder / "stderr").string();
    // On this path input is /dev/null and output and error are the run's files; limits.console is
    // not consulted.
    if (limits.fileSize) {
        // A limit is set between fork and exec, where only async-signal-safe calls are allowed:
        // everything the child needs is made before.
        rlimit fileSize {};
        ::getrlimit(RLIMIT_FSIZE, &fileSize);
        // Only the soft limit changes and the hard limit read above stays, so a value above the
        // hard limit makes setrlimit fail and the child exit with 127.
        fileSize.rlim_cur = static_cast<rlim_t>(*limits.fileSize);
        // SIGXFSZ as a shell leaves it: the program must not die of the limit by itself.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        // Timing starts just before the child is made, so wait's limit and its seconds include
        // start-up.
        m_started = now();
        m_pid = ::fork();
        if (m_pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Any failed open, dup2, setrlimit or sigaction ends the child with 127, the same
            // status a failed exec gives.
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0
                || ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0 || ::sigaction(SIGXFSZ, &byDefault, nullptr) != 0)
                ::_exit(127);
            // Descriptors 0 to 2 are now the dup2 copies; an original is closed only when open
            // returned a number above them.
            for (int fd : {in, out, err})
                if (fd > 2)
                    ::close(fd);
            ::execvpe(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Indexed by descriptor: input reads /dev/null, while output and error are truncated into the
    // files that wait reads.
    const std::string own[3] = {"/dev/null", output, errors};
    std::vector<int> writeEnds;
    for (int fd = 0; fd < 3; ++fd) {
        using Console = ProgramLimits::Console;
        switch (limits.console[fd]) {
        case Console::own:
            posix_spawn_file_actions_addopen(&actions, fd, own[fd].c_str(), fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
        case Console::closed:
            posix_spawn_file_actions_addclose(&actions, fd);
            break;
        case Console::full:
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/full", O_WRONLY, 0);
            break;
        case Console::readerGone:
        case Console::neverRead: {
            int ends[2] = {-1, -1};
            // O_CLOEXEC keeps both ends out of the child except through the dup2 action, whose
            // copy does not carry the flag. If no pipe can be made, the constructor returns with
            // m_pid still -1.
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return;
            if (limits.console[fd] == Console::readerGone) {
                ::close(ends[0]);
            } else {
                // Full before the program starts: its first console line finds no room.
                ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
                ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
                const std::string filler(512, '.');
                while (::write(ends[1], filler.data(), filler.size()) > 0) {
                }
                ::fcntl(ends[1], F_SETFL, 0);
                // The read end stays open until the destructor, so the child's writes block
                // instead of failing.
                m_unreadPipes.push_back(ends[0]);
            }
            // The parent's copies of the write ends are closed after the spawn. For readerGone no
            // read end is left anywhere, so the child's writes meet a broken pipe.
            writeEnds.push_back(ends[1]);
            posix_spawn_file_actions_adddup2(&actions, ends[1], fd);
            break;
        }
        }
    }
    m_started = now();
    // A failed spawn leaves m_pid at -1, which wait and the destructor treat as no child.
    if (posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : writeEnds)
        ::close(fd);
}

RecordProgram::~RecordProgram()
{
    // Kills and reaps a child that was never waited for, so a test that skips wait leaves neither
    // a running process nor a zombie.
    if (m_pid > 0 && !m_waited) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (int fd : m_unreadPipes)
        ::close(fd);
}

// Re-reads the whole error file every 20 ms; this limit counts from the call, not from the
// program's start.
bool RecordProgram::waitForError(const std::string& text, double limitSeconds) const
{
    const double end = now() + limitSeconds;
    while (now() < end) {
        if (readFile(m_folder / "stderr").find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

RecordResult RecordProgram::wait(double limitSeconds)
{
    RecordResult result;
    // With no child, or on a second call, the default result comes back with exit status -1.
    if (m_pid <= 0 || m_waited)
        return result;
    int status = 0;
    struct rusage usage {};
    // The limit counts from the program's start, so time spent before wait is called uses it up.
    const double end = m_started + limitSeconds;
    pid_t ended = 0;
    while ((ended = ::wait4(m_pid, &status, WNOHANG, &usage)) == 0 && now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Still running at the limit: SIGKILL and a blocking wait4, so the result shows the kill
    // signal.
    if (ended == 0) {
        ::kill(m_pid, SIGKILL);
        ended = ::wait4(m_pid, &status, 0, &usage);
    }
    m_waited = true;
    result.seconds = now() - m_started;
    result.maxResidentKilobytes = usage.ru_maxrss;
    if (ended == m_pid && WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (ended == m_pid && WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.output = readFile(m_folder / "stdout");
    result.errors = readFile(m_folder / "stderr");
    std::string last;
    // Trailing newlines are skipped. For "a\n{\"ok\":1}\n\n", lineEnd is at '}', lineStart is the
    // '\n' at index 1, and last is {"ok":1}.
    std::size_t lineEnd = result.output.find_last_not_of('\n');
    if (lineEnd != std::string::npos) {
        std::size_t lineStart = result.output.rfind('\n', lineEnd);
        last = result.output.substr(lineStart == std::string::npos ? 0 : lineStart + 1, lineEnd + 1 - (lineStart == std::string::npos ? 0 : lineStart + 1));
    }
    // With exceptions off, a last line that is not JSON, or no line at all, yields a discarded
    // value instead of throwing.
    result.report = nlohmann::json::parse(last, nullptr, false);
    return result;
}

} // namespace testing_support
