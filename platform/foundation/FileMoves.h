#pragma once
// The renames that must never lose a file: one that refuses to replace what is already at the new
// name (and the numbered names such renames try one after another), and the setting aside of a
// damaged file, kept for a person to look at under the one naming rule of the whole system,
// "<file name>.corrupt-<UTC time>[-<n>]" (UTC time as 20270115T080000Z, on the installed clock; n
// from 1 when that name is taken). Nothing set aside is ever deleted. Callable from any thread;
// the callers serialise their own folders. A new file is written aside and placed by AsideFile.

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace foundation {

// rename(2) that never replaces a file: renameat2 with RENAME_NOREPLACE, or a hard link and an
// unlink where the file system lacks it. 0, or -1 and errno (EEXIST when the name is taken).
int renameWithoutReplacing(const char* from, const char* to);
// The same between folders given by descriptors (AT_FDCWD for the current one).
int renameWithoutReplacingAt(int fromFolder, const char* from, int toFolder, const char* to);

// The n-th name (from 1) of a series of names that never replaces a file: `name` itself, then
// " 2", " 3", ... before its extension ("a.mov", "a 2.mov", "a 3.mov"). Whoever takes the first
// free one of a series tries at most kMaxNumberedNames of them.
std::string numberedName(const std::string& name, int n);
inline constexpr int kMaxNumberedNames = 9999;

// Renames `file` (a file, a folder or a link: it is not followed), and each of its companions (the
// names made of `file` and a suffix, as "-wal"), to the first set-aside name free for all of them;
// a companion that does not exist is skipped. Answers the new name of `file`, or what stopped the
// move as text: a reason that the caller puts into its own error.
std::expected<std::filesystem::path, std::string> setAsideDamagedFile(const std::filesystem::path& file,
    std::initializer_list<const char*> companionSuffixes = {});

} // namespace foundation
