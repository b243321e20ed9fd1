#pragma once
// The file-system side of SQLiteDatabase::open: the lock on a database's folder taken while it is
// opened and mended, the test for a file that is empty, and setting a file aside under the one
// name "<file name>.corrupt-<UTC time>[-<n>]" together with its WAL and shared-memory files.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace foundation::detail {

// Serialises the opening (and mending) of the databases in one folder among the processes and
// threads sharing it (flock on the folder). Best effort: without the lock the open still works,
// only the repair race is unguarded.
class SQLiteFolderLock {
public:
    explicit SQLiteFolderLock(const std::filesystem::path& folder);
    ~SQLiteFolderLock();
    SQLiteFolderLock(const SQLiteFolderLock&) = delete;
    SQLiteFolderLock& operator=(const SQLiteFolderLock&) = delete;

private:
    int m_fd;
};

// A regular file of no bytes (not a link to one): a database that never held anything, or one cut
// short. (SQLite would start afresh in it and delete a WAL found beside it; a file SQLite made
// itself is never empty once open() is done with it.)
bool isEmptyDatabaseFile(const std::filesystem::path& path);

// The first of the file, its "-wal" and its "-shm" file that is a symbolic link; none when none is.
std::optional<std::filesystem::path> symbolicLinkAmong(const std::filesystem::path& path);

// Renames the file and its "-wal" and "-shm" files to the first unused set-aside name; answers that
// name, or what stopped it. The WAL has to go along: left behind, it would be replayed into the
// new file.
std::expected<std::filesystem::path, std::string> setAsideDatabaseFile(const std::filesystem::path& path);

} // namespace foundation::detail
