#pragma once
// The file-system side of SQLiteDatabase::open: the lock on a database's folder taken while it is
// opened and mended, and the tests for a file that is empty or reached through a link. A damaged
// file is set aside with its WAL and shared-memory files by foundation::setAsideDamagedFile.

#include <filesystem>
#include <optional>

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

// Keeps a database the user's alone, whatever the mode of its folder (a folder the user made 0755
// keeps that mode): makes the file 0600 when it is missing, before SQLite makes it (SQLite gives its
// WAL and shared-memory files the database's own mode), and takes the group's and others'
// permissions off the file, its "-wal" and its "-shm" where this user owns them (a file an older
// build made 0644 goes on working, for its owner only). Follows no link; best effort: whatever
// cannot be done here is left for SQLite's open to find.
void keepPrivate(const std::filesystem::path& path);

} // namespace foundation::detail
