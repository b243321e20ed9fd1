#include "platform/photos/detail/LibraryFiles.h"

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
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

namespace {

constexpr const char* kPartialPrefix = ".Bivista-saving-";
constexpr const char* kLibraryNamePrefix = "Bivista ";

// The process that wrote a partial file, from its name; none for a name of another form.
std::optional<pid_t> partialWriter(const std::string& name)
{
    if (!name.starts_with(kPartialPrefix))
        return std::nullopt;
    long long pid = 0;
    auto rest = std::string_view(name).substr(std::strlen(kPartialPrefix));
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (ec != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-' || pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool isLibraryName(const std::string& name)
{
    return name.starts_with(kLibraryNamePrefix) && (name.ends_with(".mov") || name.ends_with(".png") || name.ends_with(".mp4"));
}

} // namespace

std::expected<PartialFile, NSError> PartialFile::create(const fs::path& dir)
{
    std::string name = (dir / (kPartialPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(fileError(errno, "Could not create a file in \"" + dir.string() + "\""));
    PartialFile file(name, FileDescriptor(fd));
    // From here until it is placed, a sweep of another process sees the lock and keeps the file;
    // before the lock it sees this process alive.
    if (::flock(fd, LOCK_EX) != 0)
        return std::unexpected(fileError(errno, "Could not lock \"" + name + "\""));
    return file;
}

PartialFile::~PartialFile()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

int PartialFile::placed()
{
    m_path.clear();
    return m_fd.close();
}

int renameWithoutReplacing(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without RENAME_NOREPLACE: a link never replaces either.
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

std::expected<fs::path, int> renameToFreeName(const fs::path& from, const fs::path& dir, const std::string& base,
    const std::string& ext, const std::function<int(const char*, const char*)>& rename)
{
    for (int n = 1; n <= kMaxNamesPerSecond; ++n) {
        auto path = dir / ((n == 1 ? base : base + " " + std::to_string(n)) + "." + ext);
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0)
            continue; // taken: skip it without a try
        if (rename(from.c_str(), path.c_str()) == 0)
            return path;
        if (errno != EEXIST)
            return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

void removeInterruptedSaves(const fs::path& dir, const std::function<void(const std::string&)>& log)
{
    FileDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return;
    DIR* listing = ::fdopendir(::dup(folder.get()));
    if (!listing)
        return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(listing))
        names.emplace_back(entry->d_name);
    ::closedir(listing);

    const auto now = std::time(nullptr);
    for (const auto& name : names) {
        auto writer = partialWriter(name);
        if (!writer && !isLibraryName(name))
            continue;
        FileDescriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (writer) {
            // Its writer is gone (and held no lock): what it wrote never got a name.
            bool gone = *writer != ::getpid() && ::kill(*writer, 0) != 0 && errno == ESRCH;
            if (!gone || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
                continue;
        } else if (info.st_size != 0 || now - info.st_mtime < 60) {
            continue;
        }
        if (::unlinkat(folder.get(), name.c_str(), 0) == 0)
            log("Removed \"" + (dir / name).string() + "\", left by a save that was cut short.");
    }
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
