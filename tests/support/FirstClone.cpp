/*
 * Runs a traced child until it first enters a clone, clone3, fork or vfork call, or starts to
 * exit, while a background deadline kills it if time runs out. The child calls traceMe, which
 * stops it with SIGSTOP. The parent then calls runToFirstClone, which sets the trace options and
 * resumes the child one syscall stop at a time. detachTrace lets the child go on.
 * signalDispositions reads the child's caught and ignored signal masks and thread count from
 * /proc.
 */
#include "tests/support/FirstClone.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace testing_support {

namespace {

bool isClone(std::uint64_t number)
{
    switch (number) {
    // clone3, fork and vfork are matched only where the headers define their numbers.
    case SYS_clone:
#ifdef SYS_clone3
    case SYS_clone3:
#endif
#ifdef SYS_fork
    case SYS_fork:
#endif
#ifdef SYS_vfork
    case SYS_vfork:
#endif
        return true;
    default:
        return false;
    }
}

int statusCode(int status)
{
    // A normal exit gives its code; a signal gives 128 plus its number, e.g. SIGKILL (9) gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Kills the child when the time is up, so that a blocking wait for its next stop always returns.
class Deadline {
public:
    Deadline(pid_t pid, double seconds)
        : m_thread([this, pid, seconds] {
            std::unique_lock lock(m_mutex);
            // The predicate rules out spurious wakeups. Only a real timeout marks expiry and kills
            // the child.
            if (!m_done.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_finished; })) {
                m_expired = true;
                ::kill(pid, SIGKILL);
            }
        })
    {
    }
    ~Deadline()
    {
        {
            // The flag is set under the mutex before notifying, so the thread cannot miss it
            // between its check and its wait, and join returns at once.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    bool expired() const { return m_expired.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<bool> m_expired{false};
    std::thread m_thread;
};

} // namespace

bool traceMe()
{
    // Runs in the child. The SIGSTOP gives the parent a first stop at which to set options.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        return false;
    return ::raise(SIGSTOP) == 0;
}

TraceStop runToFirstClone(pid_t pid, double seconds, int* exitStatus)
{
    Deadline deadline(pid, seconds);
    auto ended = [&](int status) {
        if (exitStatus)
            *exitStatus = statusCode(status);
        // A child killed by the deadline is reported as timedOut, not ended.
        return deadline.expired() ? TraceStop::timedOut : TraceStop::ended;
    };
    int status = 0;
    // The first stop expected is the SIGSTOP from traceMe. Anything else means the child ended
    // before tracing began.
    if (::waitpid(pid, &status, __WALL) != pid)
        return ended(status);
    if (!WIFSTOPPED(status))
        return ended(status);
    // TRACESYSGOOD marks syscall stops as SIGTRAP|0x80, setting them apart from real SIGTRAPs.
    // EXITKILL kills the child if the tracer goes away.
    const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL;
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, __WALL);
        return ended(status);
    }
    long deliver = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(deliver)) != 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, __WALL);
            return ended(status);
        }
        deliver = 0;
        if (::waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status))
            return ended(status);
        // After expiry, stops are only resumed until waitpid reports the SIGKILL.
        if (deadline.expired())
            continue; // the kill is on its way
        const int signal = WSTOPSIG(status);
        // The ptrace event number sits above bit 16 of the status.
        const int event = status >> 16;
        if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info {};
            // Only syscall entry counts, so the child is left stopped before the clone call runs.
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0
                && info.op == PTRACE_SYSCALL_INFO_ENTRY && isClone(info.entry.nr))
                return TraceStop::firstClone;
        } else if (signal == SIGTRAP && event == PTRACE_EVENT_EXIT) {
            return TraceStop::exiting;
        } else if (signal == SIGTRAP && event != 0) {
            // The exec, or another event: nothing to hand on.
        } else {
            // A signal stop would swallow the signal unless it is passed to the next
            // PTRACE_SYSCALL.
            deliver = signal; // the child's own signal, handed on
        }
    }
}

bool detachTrace(pid_t pid)
{
    return ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr) == 0;
}

std::string SignalDispositions::describe() const
{
    char text[96];
    std::snprintf(text, sizeof text, "SigCgt %016llx, SigIgn %016llx, Threads %d", static_cast<unsigned long long>(caught),
        static_cast<unsigned long long>(ignored), threads);
    return text;
}

std::optional<SignalDispositions> signalDispositions(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in)
        return std::nullopt;
    SignalDispositions result;
    int found = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        // Each line is split into a name token and a value: the masks are read as hex, the thread
        // count as decimal.
        if (name == "SigCgt:")
            found += bool(fields >> std::hex >> result.caught);
        else if (name == "SigIgn:")
            found += bool(fields >> std::hex >> result.ignored);
        else if (name == "Threads:")
            found += bool(fields >> std::dec >> result.threads);
    }
    // found counts the fields that parsed, so if one is missing or cannot be read the result is
    // nullopt.
    if (found != 3)
        return std::nullopt;
    return result;
}

} // namespace testing_support
