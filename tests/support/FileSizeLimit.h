#pragma once
// For tests of what a writer does when the disk will not take more: while a FileSizeLimit lives,
// no file of this process may grow past `bytes` (RLIMIT_FSIZE), and a write that would is
// refused with EFBIG ("File too large") instead of ending the process with SIGXFSZ. The former
// limit and signal disposition come back when it goes. The limit is the whole process's: a test
// keeps it only while its writer runs (each test runs in its own process under CTest).

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace testing_support {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &m_formerAction);
        ::getrlimit(RLIMIT_FSIZE, &m_formerLimit);
        rlimit limit = m_formerLimit;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_formerLimit);
        ::sigaction(SIGXFSZ, &m_formerAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the system refused the limit (the test cannot run).
    bool active() const { return m_active; }

private:
    rlimit m_formerLimit {};
    struct sigaction m_formerAction {};
    bool m_active = false;
};

} // namespace testing_support
