#pragma once
// A file written aside and then placed: how the system writes a file that a reader, a crash or a
// second writer must never find half done (the image cache, the installation identifier, the
// photo library's new files). The content goes into a temporary file of the destination's own
// folder, made exclusively under a name that nothing has (O_EXCL: a name some other file or a
// planted symbolic link already has is skipped, never opened or followed); every later step goes
// through a descriptor of that folder, so the folder cannot be swapped for another meanwhile.
// Placing flushes the content to disk, gives the file its name by the last step the caller
// chose, then flushes the folder: after a crash the name holds the whole content, or it is not
// given. A file dropped before it is placed is removed.
//
// A plain owner of two descriptors, moved but not copied; used on one thread at a time, any
// thread. Failures are errno values, which each caller words for its own error.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace foundation {

// The last step: how a file written aside takes its name.
enum class Placement {
    // Whatever has the name goes (a symbolic link itself, not what it leads to): a cache's copy of
    // what can be fetched again.
    replace,
    // The name stays with whoever has it: placing then fails with EEXIST and touches nothing, and
    // of two writers the first to place wins.
    ifAbsent,
    // The first of the name's numbered series that nothing has ("a.png", "a 2.png", ...: see
    // numberedName): nothing is ever replaced, and two writers never get the same name.
    firstFreeName,
};

class AsideFile {
public:
    // The random part of each temporary name to try, after the prefix; by default six letters and
    // digits, as mkstemp makes them.
    using TemporaryNames = std::function<std::string()>;

    // A new empty file "<folder>/<prefix><random part>" of `mode` (less the umask), open for
    // writing; another random part is tried while a name is taken.
    static std::expected<AsideFile, int> create(const std::filesystem::path& folder, const std::string& prefix,
        mode_t mode = 0600, TemporaryNames names = {});

    AsideFile(AsideFile&& other) noexcept;
    AsideFile& operator=(AsideFile&&) = delete;
    ~AsideFile();

    // The temporary file, while it is not placed.
    std::filesystem::path path() const { return m_folder / m_name; }
    int fd() const { return m_fd; }

    // Appends all of `bytes`, or fails with what stopped the write.
    std::expected<void, int> write(std::span<const std::byte> bytes);

    // Flushes the content, gives the file `name` (a name in its folder) by `placement`, flushes the
    // folder and closes the file: the path the file has now. On a failure the file stays aside,
    // and goes when dropped. Once only.
    std::expected<std::filesystem::path, int> place(const std::string& name, Placement placement);

private:
    AsideFile(std::filesystem::path folder, std::string name, int folderFd, int fd);
    void close();

    std::filesystem::path m_folder;
    std::string m_name; // empty once placed
    int m_folderFd = -1;
    int m_fd = -1;
};

} // namespace foundation
