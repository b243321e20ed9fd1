#pragma once
// File-system questions the system asks. Callable from any thread.

#include <filesystem>

namespace kykit {

// True only when the path exists and is a directory (symbolic links followed); an existing plain
// file, a missing path or one that cannot be examined gives false.
bool directoryExists(const std::filesystem::path& path);

} // namespace kykit
