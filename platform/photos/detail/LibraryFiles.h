#pragma once
// File-system steps of the photo library's commit. A file appears under its final name only
// once its content is complete and on disk: a movie is moved in whole by a rename that never
// replaces; a photo, or a movie copied from another file system, is written into a hidden partial
// file of this save first and renamed when done. A save cut short (a kill, a crash) leaves at most
// its hidden partial file, which the next library start removes. Each failure becomes a
// PHPhotosErrorDomain error that names the file. Used on the library's queue only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSError.h"

namespace photos::detail {

// The error of a failed system call on a file; a full disk or quota gives notEnoughSpace.
foundation::NSError fileError(int err, const std::string& what);

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
        return *this;
    }
    int get() const { return m_fd; }
    // Closes and reports close(2)'s answer (a late write error of some file systems shows here).
    int close();

private:
    void reset();
    int m_fd;
};

// A hidden file ".Bivista-saving-<pid>-XXXXXX" in the library folder that one save writes, open
// and locked (flock) for as long as the descriptor lives, so that no sweep removes it meanwhile.
// Unlinked when dropped before it was placed.
class PartialFile {
public:
    static std::expected<PartialFile, foundation::NSError> create(const std::filesystem::path& dir);
    PartialFile(PartialFile&& other) noexcept : m_path(std::exchange(other.m_path, {})), m_fd(std::move(other.m_fd)) {}
    PartialFile& operator=(PartialFile&&) = delete;
    ~PartialFile();

    const std::filesystem::path& path() const { return m_path; }
    int fd() const { return m_fd.get(); }
    // The file has its final name now: it is no longer removed, and the descriptor is closed
    // (close(2)'s answer).
    int placed();

private:
    PartialFile(std::filesystem::path path, FileDescriptor fd) : m_path(std::move(path)), m_fd(std::move(fd)) {}
    std::filesystem::path m_path;
    FileDescriptor m_fd;
};

// rename(2) that never replaces a file: renameat2 with RENAME_NOREPLACE, or a hard link and an
// unlink where the file system lacks it. -1 and errno (EEXIST when the name is taken) on failure.
int renameWithoutReplacing(const char* from, const char* to);

// Gives `from` the first free name of "<dir>/<base>.<ext>", "<base> 2.<ext>", ... (N up to 9999)
// through `rename`, which must fail with EEXIST rather than replace: two savers (threads or
// processes) never get the same name and nothing is overwritten. The errno of the first failure
// that is not a taken name, or EEXIST when every name is taken.
std::expected<std::filesystem::path, int> renameToFreeName(const std::filesystem::path& from, const std::filesystem::path& dir,
    const std::string& base, const std::string& ext, const std::function<int(const char*, const char*)>& rename);

// Removes what saves cut short left in the folder: partial files whose process is gone (and whose
// lock nobody holds), and empty files under the library's names, which older builds made to
// reserve a name, once they are a minute old. Only this user's regular files; each removal is
// reported through `log`.
void removeInterruptedSaves(const std::filesystem::path& dir, const std::function<void(const std::string&)>& log);

bool writeAll(int fd, std::span<const std::uint8_t> bytes);
// Copies the whole file into `to` and flushes it to disk.
std::optional<foundation::NSError> copyInto(const std::filesystem::path& from, int to, const std::filesystem::path& toPath);
std::expected<std::vector<std::uint8_t>, foundation::NSError> readWholeFile(const std::filesystem::path& path);
std::optional<foundation::NSError> flushToDisk(const std::filesystem::path& path);
// Makes the folder's entries (new names, renames) durable; best effort.
void syncDirectory(const std::filesystem::path& dir);

} // namespace photos::detail
