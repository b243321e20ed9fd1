/*
 * Backs the shared device object: the system version comes from the platform settings on each
 * call, and the machine name comes from uname.
 */
#include "platform/uikit/UIDevice.h"

#include <sys/utsname.h>

#include "platform/foundation/PlatformSettings.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit {

UIDevice& UIDevice::current()
{
    static foundation::NoDestructor<UIDevice> device;
    return *device;
}

std::string UIDevice::systemVersion() const
{
    return foundation::PlatformSettings::get(foundation::platform_settings::kSystemVersion);
}

std::optional<std::string> UIDevice::unameMachine() const
{
    utsname info{};
    if (uname(&info) != 0)
        return std::nullopt;
    // machine is a NUL-terminated char array, so the string ends at its first NUL.
    return std::string(info.machine);
}

} // namespace uikit
