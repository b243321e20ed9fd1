#include "platform/uikit/UIScreen.h"

#include <cmath>

#include "platform/foundation/PlatformSettings.h"

namespace uikit {

UIScreen& UIScreen::main()
{
    static UIScreen screen;
    return screen;
}

double UIScreen::scale() const
{
    const auto& setting = foundation::platform_settings::kScreenScale;
    double value = foundation::PlatformSettings::get(setting);
    if (!std::isfinite(value) || value <= 0)
        return setting.defaultValue;
    return value;
}

} // namespace uikit
