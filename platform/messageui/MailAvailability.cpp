#include "platform/messageui/MailAvailability.h"

#include "platform/foundation/OSLog.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/uikit/DesktopURLSchemeHandlers.h"

namespace messageui {

bool canSendMail()
{
    constexpr std::string_view kKey = "canSendMail";
    if (auto value = foundation::PlatformSettings::value(kKey)) {
        if (value->is_boolean())
            return value->get<bool>();
        foundation::writeLog({"", "Mail"}, foundation::OSLogType::error,
            "The platform setting canSendMail is not true or false (" + value->dump()
                + "); asking the desktop for a mail program instead");
    }
    return uikit::DesktopURLSchemeHandlers(uikit::DesktopURLSchemeHandlers::fromEnvironment()).hasHandler("mailto");
}

} // namespace messageui
