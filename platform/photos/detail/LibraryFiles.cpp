#include "platform/photos/detail/LibraryFiles.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "platform/photos/PHPhotosError.h"

namespace photos::detail {

namespace fs = std::filesystem;
using foundation::NSError;

namespace {
constexpr int kMaxNamesPerSecond = 9999;
} // namespace

NSError fileError(int err, const std::string& what)
{
    auto code = PHPhotosErrorCode::invalid;
    if (err == ENOSPC || err == EDQUOT)
        code = PHPhotosErrorCode::notEnoughSpace;
    return photosError(code, what + ": " + std::generic_category().message(err) + ".");
}

int FileDescriptor::close()
{
    int rc = m_fd >= 0 ? ::close(m_fd) : 0;
    m_fd = -1;
    return rc;
}

void FileDescriptor::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::expected<Reservation, NSError> reserveName(const fs::path& dir, const std::string& base, const std::string& ext)
{
    for (int n = 1; n <= kMaxNamesPerSecond; ++n) {
        auto name = (n == 1 ? base : base + " " + std::to_string(n)) + "." + ext;
        auto path = dir / name;
        int fd;
        do
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return Reservation{path, FileDescriptor(fd)};
        if (errno != EEXIST)
            return std::unexpected(fileError(errno, "Could not create \"" + path.string() + "\" in the photo library"));
    }
    return std::unexpected(photosError(PHPhotosErrorCode::invalid,
        "Every name for \"" + base + "\" is taken in \"" + dir.string() + "\"."));
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO; // no progress and no reason: report it as an I/O error
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<NSError> copyInto(const fs::path& from, int to, const fs::path& toPath)
{
    FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        return fileError(errno, "Could not open \"" + from.string() + "\"");
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        auto n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fileError(errno, "Could not read \"" + from.string() + "\"");
        if (n == 0)
            break;
        if (!writeAll(to, std::span(buffer.data(), static_cast<std::size_t>(n))))
            return fileError(errno, "Could not write \"" + toPath.string() + "\"");
    }
    if (::fsync(to) != 0)
        return fileError(errno, "Could not write \"" + toPath.string() + "\" to disk");
    return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, NSError> readWholeFile(const fs::path& path)
{
    FileDescriptor in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        return std::unexpected(fileError(errno, "Could not read \"" + path.string() + "\""));
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        auto n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(fileError(errno, "Could not read \"" + path.string() + "\""));
        if (n == 0)
            return bytes;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    }
}

std::optional<NSError> flushToDisk(const fs::path& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        return fileError(errno, "Could not write \"" + path.string() + "\" to disk");
    return std::nullopt;
}

void syncDirectory(const fs::path& dir)
{
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

} // namespace photos::detail
