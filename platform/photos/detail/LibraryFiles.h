#pragma once
// File-system steps of the photo library's commit: exclusive creation of the next free name,
// whole writes and copies flushed to disk, each failure turned into a PHPhotosErrorDomain error
// that names the file. Used on the library's queue only.

#include <cstdint>
#include <expected>
#include <filesystem>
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

struct Reservation {
    std::filesystem::path path;
    FileDescriptor fd; // open for writing on the new, empty file
};

// Creates "<dir>/<base>.<ext>", or the first free "<base> N.<ext>" (N = 2, 3, ...), exclusively:
// taking a name and creating its file are one step, so two savers (threads or processes) never
// get the same one and nothing is overwritten.
std::expected<Reservation, foundation::NSError> reserveName(const std::filesystem::path& dir,
    const std::string& base, const std::string& ext);

bool writeAll(int fd, std::span<const std::uint8_t> bytes);
// Copies the whole file into `to` and flushes it to disk.
std::optional<foundation::NSError> copyInto(const std::filesystem::path& from, int to, const std::filesystem::path& toPath);
std::expected<std::vector<std::uint8_t>, foundation::NSError> readWholeFile(const std::filesystem::path& path);
std::optional<foundation::NSError> flushToDisk(const std::filesystem::path& path);
// Makes the folder's entries (new names, renames) durable; best effort.
void syncDirectory(const std::filesystem::path& dir);

} // namespace photos::detail
