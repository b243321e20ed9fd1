#include "platform/photos/AvailableSpace.h"

#include <memory>

#include <sys/statvfs.h>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/ReplaceableSlot.h"

namespace photos {

namespace {

// What tests put in place of the file system's figure; empty for the real one. Never destroyed:
// a recording's free-space check may run while the process exits.
foundation::ReplaceableSlot<const AvailableSpaceFunction>& injected()
{
    static foundation::NoDestructor<foundation::ReplaceableSlot<const AvailableSpaceFunction>> slot;
    return *slot;
}

} // namespace

std::optional<std::uint64_t> availableSpace(const std::filesystem::path& path)
{
    if (auto function = injected().get())
        return (*function)(path);
    if (auto figure = foundation::PlatformSettings::get(space_settings::kAvailableSpace); figure >= 0)
        return static_cast<std::uint64_t>(figure);
    struct statvfs info{};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

void setAvailableSpaceForTesting(AvailableSpaceFunction function)
{
    injected().replace(function ? std::make_shared<const AvailableSpaceFunction>(std::move(function)) : nullptr);
}

} // namespace photos
