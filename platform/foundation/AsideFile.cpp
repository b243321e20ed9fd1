#include "platform/foundation/AsideFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "platform/foundation/FileMoves.h"

namespace foundation {

namespace fs = std::filesystem;

namespace {

// A name is taken this often in a row only when something plants files at the names we make.
constexpr int kMaxTemporaryNameTries = 100;

std::string randomLetters()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine {std::random_device {}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string letters(6, ' ');
    for (char& letter : letters)
        letter = kLetters[pick(engine)];
    return letters;
}

} // namespace

AsideFile::AsideFile(fs::path folder, std::string name, int folderFd, int fd)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_folderFd(folderFd), m_fd(fd)
{
}

AsideFile::AsideFile(AsideFile&& other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_name(std::exchange(other.m_name, {}))
    , m_folderFd(std::exchange(other.m_folderFd, -1))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

AsideFile::~AsideFile()
{
    // Unlinked before it is closed: whoever judges such files by a lock on them (the photo
    // library's sweep) never finds this one unlocked while it still has its name.
    if (!m_name.empty() && m_folderFd >= 0)
        ::unlinkat(m_folderFd, m_name.c_str(), 0);
    close();
}

void AsideFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_fd = m_folderFd = -1;
}

std::expected<AsideFile, int> AsideFile::create(const fs::path& folder, const std::string& prefix, mode_t mode, TemporaryNames names)
{
    // The folder as the caller names it (links on the way followed, as the callers' own checks of
    // it do); from here on everything goes through this descriptor of it.
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return std::unexpected(errno);
    for (int attempt = 0; attempt < kMaxTemporaryNameTries; ++attempt) {
        std::string name = prefix + (names ? names() : randomLetters());
        const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return AsideFile(folder, std::move(name), folderFd, fd);
        if (errno != EEXIST) {
            const int error = errno;
            ::close(folderFd);
            return std::unexpected(error);
        }
    }
    ::close(folderFd);
    return std::unexpected(EEXIST);
}

std::expected<void, int> AsideFile::write(std::span<const std::byte> bytes)
{
    if (m_name.empty())
        return std::unexpected(EBADF);
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0)
            return std::unexpected(EIO); // no progress and no reason
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<fs::path, int> AsideFile::place(const std::string& name, Placement placement)
{
    if (m_name.empty())
        return std::unexpected(EBADF);
    // The content is on disk before any name leads to it.
    if (::fsync(m_fd) != 0)
        return std::unexpected(errno);
    std::string placed = name;
    switch (placement) {
    case Placement::replace:
        if (::renameat(m_folderFd, m_name.c_str(), m_folderFd, name.c_str()) != 0)
            return std::unexpected(errno);
        break;
    case Placement::ifAbsent:
        if (renameWithoutReplacingAt(m_folderFd, m_name.c_str(), m_folderFd, name.c_str()) != 0)
            return std::unexpected(errno);
        break;
    case Placement::firstFreeName: {
        int n = 1;
        for (; n <= kMaxNumberedNames; ++n) {
            placed = numberedName(name, n);
            struct stat info {};
            if (::fstatat(m_folderFd, placed.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                continue; // taken: skipped without a try
            if (renameWithoutReplacingAt(m_folderFd, m_name.c_str(), m_folderFd, placed.c_str()) == 0)
                break;
            if (errno != EEXIST)
                return std::unexpected(errno);
        }
        if (n > kMaxNumberedNames)
            return std::unexpected(EEXIST);
        break;
    }
    }
    m_name.clear();
    // The new name on disk too. Best effort: the file has its name now, and a folder that cannot be
    // flushed is no reason to take it away again.
    ::fsync(m_folderFd);
    close();
    return m_folder / placed;
}

} // namespace foundation
