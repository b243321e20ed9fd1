#pragma once
// How much room is left for new files on the file system that holds a folder: the figure a
// recording checks against its free-space floor. The figure can be replaced, so that running out
// of space is tested without filling a disk: by the platform setting "availableSpace" (bytes; a
// negative value, the default, measures) or, in a test, by an injected function, which wins.
// Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/foundation/PlatformSettings.h"

namespace photos {

namespace space_settings {
inline constexpr foundation::Setting<std::int64_t> kAvailableSpace{"availableSpace", -1};
} // namespace space_settings

// Bytes an unprivileged writer may still use on the file system of `path` (statvfs: free blocks
// for unprivileged users times the fragment size); none when the file system cannot be asked.
std::optional<std::uint64_t> availableSpace(const std::filesystem::path& path);

using AvailableSpaceFunction = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
// Replaces the measurement by `function` (tests); an empty function restores it.
void setAvailableSpaceForTesting(AvailableSpaceFunction function);

} // namespace photos
