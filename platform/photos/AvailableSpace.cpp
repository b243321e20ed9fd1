#include "platform/photos/AvailableSpace.h"

#include <memory>
#include <mutex>

#include <sys/statvfs.h>

namespace photos {

namespace {

std::mutex g_mutex;
std::shared_ptr<const AvailableSpaceFunction> g_injected;

} // namespace

std::optional<std::uint64_t> availableSpace(const std::filesystem::path& path)
{
    std::shared_ptr<const AvailableSpaceFunction> injected;
    {
        std::lock_guard lock(g_mutex);
        injected = g_injected;
    }
    if (injected)
        return (*injected)(path);
    if (auto figure = foundation::PlatformSettings::get(space_settings::kAvailableSpace); figure >= 0)
        return static_cast<std::uint64_t>(figure);
    struct statvfs info{};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

void setAvailableSpaceForTesting(AvailableSpaceFunction function)
{
    auto next = function ? std::make_shared<const AvailableSpaceFunction>(std::move(function)) : nullptr;
    std::lock_guard lock(g_mutex);
    g_injected = std::move(next);
}

} // namespace photos
