#pragma once
// File-system steps of the photo library's commit. A file appears under its final name only
// once its content is complete and on disk: a movie is moved in whole by a rename that never
// replaces; a photo, or a movie copied from another file system, is written into a hidden partial
// file of this save first and renamed when done. A save cut short (a kill, a crash) before that
// rename leaves at most its hidden partial file, which the next library start removes.
//
// A move by copying has a second step after the rename: the source is removed. So that a save cut
// short between the two never leaves the file to be saved a second time, the copy's note (a
// MoveJournal) is written and flushed before the rename: it names the source and the copy, each
// by its identity. A note whose copy got its name tells the next move of that source that the
// source is in the library already, and that move then only removes it; a note whose copy never
// got its name, or whose source is gone or changed, is removed at the next start. Each failure
// becomes a PHPhotosErrorDomain error that names the file. Used on the library's queue only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "platform/foundation/AsideFile.h"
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

// A hidden file ".Bivista-saving-<pid>-XXXXXX" in the library folder that one save writes aside
// (foundation::AsideFile) and names when it is complete, open and locked (flock) for as long as
// the save has it, so that no sweep removes it meanwhile; the kernel frees the lock when the
// process dies, whereupon the next sweep removes the file. The number in the name only makes it
// unique. Removed when dropped before it was named.
class PartialFile {
public:
    static std::expected<PartialFile, foundation::NSError> create(const std::filesystem::path& dir);

    std::filesystem::path path() const { return m_file.path(); }
    int fd() const { return m_file.fd(); }
    foundation::AsideFile& file() { return m_file; }
    // Gives the file, flushed to disk, the first free name of `name`'s series ("<base>.<ext>",
    // "<base> 2.<ext>", ...) in its folder, and flushes the folder: it is no longer removed, and
    // its lock goes with its descriptor. The errno of the failure, or EEXIST when every name is
    // taken.
    std::expected<std::filesystem::path, int> place(const std::string& name)
    {
        return m_file.place(name, foundation::Placement::firstFreeName);
    }

private:
    explicit PartialFile(foundation::AsideFile file) : m_file(std::move(file)) {}
    foundation::AsideFile m_file;
};

// What tells one file from another, and from itself changed: its device, inode, size and time of
// last change to the nanosecond. A rename keeps it; a copy, a rewrite or a new file of the same
// name does not.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    static FileIdentity of(const struct stat& info);
    // Of the file at `path` itself (a link is not followed); none when there is none.
    static std::optional<FileIdentity> at(const std::filesystem::path& path);
    bool operator==(const FileIdentity&) const = default;
};

// The note of one move by copying, ".Bivista-moving-<pid>-XXXXXX" in the folder of the copy:
// the source's path and identity, and the copy's identity. Written whole and flushed to disk (the
// folder's entry too) before the copy is named, and locked (flock) while its save runs, so that
// no sweep of another library takes it for one left by a save cut short.
class MoveJournal {
public:
    static std::expected<MoveJournal, foundation::NSError> write(const std::filesystem::path& dir,
        const std::filesystem::path& source, const FileIdentity& sourceIdentity, const FileIdentity& copy);
    MoveJournal(MoveJournal&& other) noexcept : m_path(std::exchange(other.m_path, {})), m_fd(std::move(other.m_fd)) {}
    MoveJournal& operator=(MoveJournal&&) = delete;
    // Removes the note: the move is done, or it was taken back before its source was touched.
    ~MoveJournal();

    const std::filesystem::path& path() const { return m_path; }
    // Leaves the note for a later move of the source to finish (its removal failed).
    void keep();

private:
    MoveJournal(std::filesystem::path path, FileDescriptor fd) : m_path(std::move(path)), m_fd(std::move(fd)) {}
    std::filesystem::path m_path;
    FileDescriptor m_fd;
};

// A move an earlier save cut short after its copy got its name: the note, and the copy in the
// library.
struct UnfinishedMove {
    std::filesystem::path journal;
    std::filesystem::path copy;
};
// The unfinished move of `source` as it is now (same identity) into `dir`, when there is one whose
// save has ended.
std::optional<UnfinishedMove> findUnfinishedMove(const std::filesystem::path& dir, const std::filesystem::path& source);

// Gives `from` the first free name of `name`'s series in `dir` ("<base>.<ext>", "<base> 2.<ext>",
// ...: foundation::numberedName) through `rename`, which must fail with EEXIST rather than
// replace: two savers (threads or processes) never get the same name and nothing is overwritten.
// The errno of the first failure that is not a taken name, or EEXIST when every name is taken.
std::expected<std::filesystem::path, int> renameToFreeName(const std::filesystem::path& from, const std::filesystem::path& dir,
    const std::string& name, const std::function<int(const char*, const char*)>& rename);

// Removes what saves cut short left in the folder, known by their hidden names alone: partial
// files whose lock nobody holds (an empty one once it is a minute old, as its saver may not have
// taken the lock yet); and, first, the notes of such saves that no move will need (their copy
// never got its name, or their source is gone or changed), so that a note never outlives the copy
// it names. A note whose copy got its name and whose source is still there stays for the next move
// of that source. A file under a library name is never removed, empty or not: it may be the user's
// (older builds reserved names with empty files; those stay too). Only this user's regular files;
// each removal is reported through `log`.
void removeInterruptedSaves(const std::filesystem::path& dir, const std::function<void(const std::string&)>& log);

bool writeAll(int fd, std::span<const std::uint8_t> bytes);
// Copies the whole file into `to` (placing it flushes it to disk).
std::optional<foundation::NSError> copyInto(const std::filesystem::path& from, foundation::AsideFile& to);
// Copies what `from` (open for reading, at its start) holds into `to`; `name` names it in errors.
std::optional<foundation::NSError> copyInto(int from, const std::string& name, foundation::AsideFile& to);
// Opens the file that the caller's descriptor `held` holds, for reading and from its start,
// whatever has become of its name: through /proc/self/fd, which reaches a file with no name left
// (and one held only for writing). The errno of the failure.
std::expected<FileDescriptor, int> reopenForReading(int held);
// Whether `path` names the very file `held` holds.
bool namesFile(const std::filesystem::path& path, int held);
std::expected<std::vector<std::uint8_t>, foundation::NSError> readWholeFile(const std::filesystem::path& path);
std::optional<foundation::NSError> flushToDisk(const std::filesystem::path& path);
// Makes the folder's entries (new names, renames) durable; best effort.
void syncDirectory(const std::filesystem::path& dir);

} // namespace photos::detail
