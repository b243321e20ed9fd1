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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/FileMoves.h"
#include "platform/photos/PHPhotosError.h"

namespace photos::detail {

namespace fs = std::filesystem;
using foundation::NSError;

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
constexpr const char* kJournalPrefix = ".Bivista-moving-";
constexpr const char* kJournalHeader = "Bivista move 1";
// A note holds two lines of numbers and a path; anything longer is not one of ours.
constexpr std::size_t kMaxJournalSize = 64 * 1024;

// An empty hidden file whose lock is free may be one whose saver has not taken the lock yet (it is
// taken right after the file is made, before anything is written): it counts as left over only
// once it has stood still this long.
constexpr std::time_t kUnlockedEmptyFileGrace = 60;

// Whether the name is one a save gives its hidden file: "<prefix><pid>-XXXXXX". The number is
// never trusted to say whether the save still runs; it only tells our names from others'.
bool isHiddenFileName(const std::string& name, const char* prefix)
{
    if (!name.starts_with(prefix))
        return false;
    long long pid = 0;
    auto rest = std::string_view(name).substr(std::strlen(prefix));
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    return ec == std::errc() && end != rest.data() && end != rest.data() + rest.size() && *end == '-' && pid > 0;
}

bool isPartialName(const std::string& name) { return isHiddenFileName(name, kPartialPrefix); }
bool isJournalName(const std::string& name) { return isHiddenFileName(name, kJournalPrefix); }

// Whether the save that wrote a hidden file has ended, by the file's lock alone: its saver holds
// it from just after the file is made until the save is done, and the kernel frees it when the
// saver dies, however it dies. A process number cannot say it: a killed saver's number may be
// another process's by now, and in a container the next start's own threads take the very same
// small numbers. Takes the lock when the save has ended (so that no saver of that file can go on);
// `fd` is the file, opened for reading.
bool saveHasEnded(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // Whatever was written, was written under the lock that is free now.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    return info.st_size > 0 || std::time(nullptr) - info.st_mtime >= kUnlockedEmptyFileGrace;
}

std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    DIR* listing = ::fdopendir(::dup(folder));
    if (!listing)
        return names;
    while (dirent* entry = ::readdir(listing))
        names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

std::string identityLine(const FileIdentity& id)
{
    return std::to_string(static_cast<unsigned long long>(id.device)) + " " + std::to_string(static_cast<unsigned long long>(id.inode))
        + " " + std::to_string(static_cast<long long>(id.size)) + " " + std::to_string(id.modifiedSeconds) + " "
        + std::to_string(id.modifiedNanoseconds);
}

std::optional<FileIdentity> parseIdentity(std::string_view line)
{
    unsigned long long device = 0, inode = 0;
    long long size = 0, seconds = 0, nanoseconds = 0;
    const char* at = line.data();
    const char* end = line.data() + line.size();
    auto next = [&](auto& value) {
        auto [past, ec] = std::from_chars(at, end, value);
        if (ec != std::errc())
            return false;
        at = past;
        if (at != end && *at == ' ')
            ++at;
        return true;
    };
    if (!next(device) || !next(inode) || !next(size) || !next(seconds) || !next(nanoseconds) || at != end)
        return std::nullopt;
    return FileIdentity{static_cast<dev_t>(device), static_cast<ino_t>(inode), static_cast<off_t>(size), seconds, nanoseconds};
}

struct JournalContent {
    fs::path source;
    FileIdentity sourceIdentity;
    FileIdentity copy;
};

// A whole note, or none for one that is cut short or is not a note (it was never finished, so no
// copy was named after it).
std::optional<JournalContent> readJournal(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxJournalSize)
            return std::nullopt;
    }
    std::string_view rest(text);
    auto line = [&rest]() -> std::optional<std::string_view> {
        auto end = rest.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        auto taken = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        return taken;
    };
    auto header = line();
    auto source = header && *header == kJournalHeader ? line() : std::nullopt;
    auto copy = source ? line() : std::nullopt;
    auto sourceIdentity = source ? parseIdentity(*source) : std::nullopt;
    auto copyIdentity = copy ? parseIdentity(*copy) : std::nullopt;
    // The path is last, and the note ends with a line end after it: a note cut short mid-path
    // must not name another file.
    if (!sourceIdentity || !copyIdentity || rest.size() < 2 || rest.back() != '\n')
        return std::nullopt;
    rest.remove_suffix(1);
    return JournalContent{fs::path(std::string(rest)), *sourceIdentity, *copyIdentity};
}

// The visible file of the folder with the identity `copy`: the copy of a note, under whatever
// name it got.
std::optional<std::string> findCopy(int folder, const std::vector<std::string>& names, const FileIdentity& copy)
{
    for (const auto& name : names) {
        if (name.starts_with("."))
            continue;
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) && FileIdentity::of(info) == copy)
            return name;
    }
    return std::nullopt;
}

} // namespace

FileIdentity FileIdentity::of(const struct stat& info)
{
    return {info.st_dev, info.st_ino, info.st_size, static_cast<std::int64_t>(info.st_mtim.tv_sec),
        static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

std::optional<FileIdentity> FileIdentity::at(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return of(info);
}

std::expected<MoveJournal, NSError> MoveJournal::write(const fs::path& dir, const fs::path& source, const FileIdentity& sourceIdentity,
    const FileIdentity& copy)
{
    std::string name = (dir / (kJournalPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(fileError(errno, "Could not create a file in \"" + dir.string() + "\""));
    MoveJournal journal(name, FileDescriptor(fd));
    const std::string text = std::string(kJournalHeader) + "\n" + identityLine(sourceIdentity) + "\n" + identityLine(copy) + "\n"
        + fs::absolute(source).string() + "\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (::flock(fd, LOCK_EX) != 0 || !writeAll(fd, std::span(bytes, text.size())) || ::fsync(fd) != 0)
        return std::unexpected(fileError(errno, "Could not write \"" + name + "\""));
    syncDirectory(dir);
    return journal;
}

MoveJournal::~MoveJournal()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

void MoveJournal::keep()
{
    m_path.clear();
    m_fd.close();
}

std::optional<UnfinishedMove> findUnfinishedMove(const fs::path& dir, const fs::path& source)
{
    auto identity = FileIdentity::at(source);
    FileDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!identity || folder.get() < 0)
        return std::nullopt;
    const auto names = namesIn(folder.get());
    for (const auto& name : names) {
        if (!isJournalName(name))
            continue;
        FileDescriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
            || !saveHasEnded(file.get()))
            continue;
        auto note = readJournal(file.get());
        if (!note || note->source != fs::absolute(source) || note->sourceIdentity != *identity)
            continue;
        if (auto copy = findCopy(folder.get(), names, note->copy))
            return UnfinishedMove{dir / name, dir / *copy};
    }
    return std::nullopt;
}

std::expected<PartialFile, NSError> PartialFile::create(const fs::path& dir)
{
    auto file = foundation::AsideFile::create(dir, kPartialPrefix + std::to_string(::getpid()) + "-");
    if (!file)
        return std::unexpected(fileError(file.error(), "Could not create a file in \"" + dir.string() + "\""));
    // From here until it is placed, a sweep sees the lock and keeps the file; before the lock it
    // sees an empty file that has not stood still long enough to be a leftover.
    if (::flock(file->fd(), LOCK_EX) != 0)
        return std::unexpected(fileError(errno, "Could not lock \"" + file->path().string() + "\""));
    return PartialFile(std::move(*file));
}

std::expected<fs::path, int> renameToFreeName(const fs::path& from, const fs::path& dir, const std::string& name,
    const std::function<int(const char*, const char*)>& rename)
{
    for (int n = 1; n <= foundation::kMaxNumberedNames; ++n) {
        auto path = dir / foundation::numberedName(name, n);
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
    auto names = namesIn(folder.get());
    auto open = [&folder](const std::string& name, struct stat& info) {
        FileDescriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() >= 0 && (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()))
            file = FileDescriptor();
        return file;
    };
    auto remove = [&](const std::string& name) {
        if (::unlinkat(folder.get(), name.c_str(), 0) == 0)
            log("Removed \"" + (dir / name).string() + "\", left by a save that was cut short.");
    };

    // The notes first: one is removed before the partial file it may name, so that no note ever
    // names a copy that is gone (a later file could take its inode).
    for (const auto& name : names) {
        struct stat info {};
        FileDescriptor file = isJournalName(name) ? open(name, info) : FileDescriptor();
        if (file.get() < 0 || !saveHasEnded(file.get()))
            continue;
        auto note = readJournal(file.get());
        if (note && FileIdentity::at(note->source) == note->sourceIdentity && findCopy(folder.get(), names, note->copy))
            continue; // in the library, and still at its source: the next move of the source finishes it
        remove(name);
    }

    // Then the partial files of saves that have ended: what they wrote never got a name.
    for (const auto& name : names) {
        struct stat info {};
        FileDescriptor file = isPartialName(name) ? open(name, info) : FileDescriptor();
        if (file.get() >= 0 && saveHasEnded(file.get()))
            remove(name);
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

std::optional<NSError> copyInto(const fs::path& from, foundation::AsideFile& to)
{
    FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        return fileError(errno, "Could not open \"" + from.string() + "\"");
    return copyInto(in.get(), from.string(), to);
}

std::optional<NSError> copyInto(int from, const std::string& name, foundation::AsideFile& to)
{
    std::vector<std::byte> buffer(1 << 20);
    for (;;) {
        auto n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fileError(errno, "Could not read \"" + name + "\"");
        if (n == 0)
            return std::nullopt;
        if (auto written = to.write(std::span(buffer.data(), static_cast<std::size_t>(n))); !written)
            return fileError(written.error(), "Could not write \"" + to.path().string() + "\"");
    }
}

std::expected<FileDescriptor, int> reopenForReading(int held)
{
    struct stat holder {}, opened {};
    if (::fstat(held, &holder) != 0)
        return std::unexpected(errno);
    const std::string link = "/proc/self/fd/" + std::to_string(held);
    FileDescriptor in(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return std::unexpected(errno);
    // Through the descriptor's own link: the very file, or a /proc that is not the kernel's.
    if (::fstat(in.get(), &opened) != 0 || opened.st_dev != holder.st_dev || opened.st_ino != holder.st_ino)
        return std::unexpected(EBADF);
    return in;
}

bool namesFile(const fs::path& path, int held)
{
    struct stat holder {}, named {};
    return ::fstat(held, &holder) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == holder.st_dev
        && named.st_ino == holder.st_ino;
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
