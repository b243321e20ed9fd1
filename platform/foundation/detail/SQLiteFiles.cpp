#include "platform/foundation/detail/SQLiteFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Clock.h"

namespace foundation::detail {

namespace fs = std::filesystem;

namespace {

std::string utcStamp()
{
    double seconds = Clock::current().wallNow().timeIntervalSince1970;
    std::time_t t = static_cast<std::time_t>(std::isfinite(seconds) ? std::floor(seconds) : 0);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

bool pathExists(const fs::path& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

} // namespace

SQLiteFolderLock::SQLiteFolderLock(const fs::path& folder)
    : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (m_fd < 0)
        return;
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

SQLiteFolderLock::~SQLiteFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool isEmptyDatabaseFile(const fs::path& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

std::optional<fs::path> symbolicLinkAmong(const fs::path& path)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path file = path.string() + suffix;
        struct stat st;
        if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return file;
    }
    return std::nullopt;
}

std::expected<fs::path, std::string> setAsideDatabaseFile(const fs::path& path)
{
    std::string base = path.string() + ".corrupt-" + utcStamp();
    fs::path aside = base;
    for (int n = 1; pathExists(aside) || pathExists(aside.string() + "-wal") || pathExists(aside.string() + "-shm"); ++n)
        aside = base + "-" + std::to_string(n);
    if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(std::string(std::strerror(errno)));
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path from = path.string() + suffix;
        fs::path to = aside.string() + suffix;
        if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
            return std::unexpected("its " + std::string(suffix + 1) + " file: " + std::strerror(errno));
    }
    return aside;
}

} // namespace foundation::detail
