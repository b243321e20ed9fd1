/*
 * Gives the capture-mode button its text by looking up the mode's key in the main bundle and
 * upper-casing the result.
 */
#include "Bivista_Pro/engine/CaptureMode.h"

#include "Kykit2/services/Localization.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/TextCase.h"

namespace bivista {

std::string title(CaptureMode mode)
{
    // Any mode other than video takes the photo key.
    const char* key = mode == CaptureMode::video ? "mode-video" : "mode-photo";
    return foundation::uppercased(kykit::localizedString(key, std::nullopt, *foundation::Bundle::main()));
}

} // namespace bivista
