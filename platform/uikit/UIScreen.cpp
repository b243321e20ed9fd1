/*
 * Computes the screen scale on every call, in order: an explicitly given setting, then a positive
 * finite window scale from the interface layer, then the setting's read value or default.
 */
#include "platform/uikit/UIScreen.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/foundation/PlatformSettings.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit {

UIScreen& UIScreen::main()
{
    static foundation::NoDestructor<UIScreen> screen;
    return *screen;
}

double UIScreen::scale() const
{
    const auto& setting = foundation::platform_settings::kScreenScale;
    const double window = m_windowScale.load();
    // The window scale counts only when the setting has no explicit value; 0 (never reported) or
    // NaN falls through to the setting.
    if (!foundation::PlatformSettings::value(setting.key) && std::isfinite(window) && window > 0)
        return window;
    double value = foundation::PlatformSettings::get(setting);
    // A zero, negative or non-finite setting falls back to the setting's default value.
    if (!std::isfinite(value) || value <= 0)
        return setting.defaultValue;
    return value;
}

} // namespace uikit
