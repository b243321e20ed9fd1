/*
 * Gives file-system helpers used while a SQLite database is opened. SQLiteFolderLock holds an
 * exclusive flock on the folder for its lifetime. The lstat tests find an empty regular file, or a
 * symbolic link among the database and its -wal and -shm files. keepPrivate opens each of those
 * without following links and strips the group and other permission bits.
 */
#include "platform/foundation/detail/SQLiteFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation::detail {

namespace fs = std::filesystem;

SQLiteFolderLock::SQLiteFolderLock(const fs::path& folder)
    : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (m_fd < 0)
        return;
    // Retries only when a signal interrupts the call. Any other failure keeps the descriptor open
    // without the lock.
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

void keepPrivate(const fs::path& path)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = path.string() + suffix;
        // Only the database itself is made here; a pipe in its place is not waited on.
        const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (*suffix ? 0 : O_CREAT);
        const int fd = ::open(file.c_str(), flags, 0600);
        if (fd < 0)
            continue;
        struct stat st;
        // Changes only regular files owned by the effective user that grant group or others
        // anything. The mask 07700 keeps the owner and special bits: 0644 becomes 0600.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            (void)::fchmod(fd, st.st_mode & 07700);
        ::close(fd);
    }
}

} // namespace foundation::detail
