#include "VeRorere/TemporaryMovie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace verorere {

namespace {

foundation::NSError posixError(int code, const std::string& message)
{
    return foundation::NSError::withDescription("NSPOSIXErrorDomain", code, message + ": " + std::strerror(code));
}

// The whole file, however long it grows. l_pid stays 0, as open-file-description locks require.
struct flock wholeFile(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

bool lockWholeFile(int fd)
{
    auto lock = wholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

TemporaryMovie::TemporaryMovie(std::filesystem::path path, int fd)
    : m_path(std::move(path)), m_url(foundation::URL::fileURL(m_path)), m_fd(fd)
{
}

std::expected<TemporaryMovie, foundation::NSError> TemporaryMovie::create(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(posixError(errno, "Could not create the movie file " + path.string()));
    if (!lockWholeFile(fd)) {
        const int error = errno;
        ::close(fd);
        // Somebody took the empty file in the moment before the lock: it is theirs now, name and all.
        if (error == EAGAIN || error == EACCES)
            return std::unexpected(posixError(EEXIST, "The movie file " + path.string() + " was taken as it was made"));
        ::unlink(path.c_str());
        return std::unexpected(posixError(error, "Could not lock the movie file " + path.string()));
    }
    // Taken and let go of in that moment (moved aside as an empty leftover): the name is no longer
    // this file's.
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        ::close(fd);
        return std::unexpected(posixError(EEXIST, "The movie file " + path.string() + " was taken as it was made"));
    }
    return TemporaryMovie(path, fd);
}

std::optional<TemporaryMovie> TemporaryMovie::claim(const std::filesystem::path& path)
{
    // A write lock needs a descriptor open for writing; nothing is written through it.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat held {}, named {};
    // The lock must be on the file that still has the name: one replaced after the open is not ours.
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid() || !lockWholeFile(fd)
        || ::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        ::close(fd);
        return std::nullopt;
    }
    return TemporaryMovie(path, fd);
}

bool TemporaryMovie::isHeld(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    auto lock = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

TemporaryMovie::TemporaryMovie(TemporaryMovie&& other) noexcept
    : m_path(std::move(other.m_path)), m_url(std::move(other.m_url)), m_fd(std::exchange(other.m_fd, -1))
{
}

TemporaryMovie& TemporaryMovie::operator=(TemporaryMovie&& other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_url = std::move(other.m_url);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

TemporaryMovie::~TemporaryMovie()
{
    release();
}

void TemporaryMovie::discard()
{
    if (m_fd >= 0)
        ::unlink(m_path.c_str());
    release();
}

void TemporaryMovie::release()
{
    // Closing the last descriptor of the open file description ends its lock.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace verorere
