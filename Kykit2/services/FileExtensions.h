#pragma once
// File-system questions the system asks. Callable from any thread.

#include <filesystem>

#include "platform/foundation/URL.h"

namespace kykit {

// True only when the path exists and is a directory (symbolic links followed); an existing plain
// file, a missing path or one that cannot be examined gives false.
bool directoryExists(const std::filesystem::path& path);
// The same for the path of a file URL; a URL of another scheme names no directory here.
bool directoryExists(const foundation::URL& url);

} // namespace kykit
