#include "platform/messageui/MailAvailability.h"

#include "platform/desktop/DesktopURLSchemeHandlers.h"
#include "platform/foundation/PlatformSettings.h"

namespace messageui {

bool canSendMail()
{
    // The setting's default depends on the desktop, which a typed setting cannot say: asked with
    // both defaults, the two answers agree only when the setting itself decides (written as every
    // Boolean setting is, "yes", 1, true...); otherwise it is absent or unusable (logged by the
    // settings, once) and the desktop decides.
    constexpr std::string_view kKey = "canSendMail";
    const bool ifAbsentTrue = foundation::PlatformSettings::get(foundation::Setting<bool>{kKey, true});
    const bool ifAbsentFalse = foundation::PlatformSettings::get(foundation::Setting<bool>{kKey, false});
    if (ifAbsentTrue == ifAbsentFalse)
        return ifAbsentTrue;
    return desktop::DesktopURLSchemeHandlers(desktop::DesktopURLSchemeHandlers::fromEnvironment()).hasHandler("mailto");
}

} // namespace messageui
