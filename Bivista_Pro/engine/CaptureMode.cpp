#include "Bivista_Pro/engine/CaptureMode.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Kykit2/services/Localization.h"
#include "platform/foundation/Bundle.h"

namespace bivista {

namespace {

// Upper case by Unicode's rules and no language's own (as the platform's `uppercased()`).
std::string upperCased(const std::string& text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

} // namespace

std::string title(CaptureMode mode)
{
    const char* key = mode == CaptureMode::video ? "mode-video" : "mode-photo";
    return upperCased(kykit::localizedString(key, std::nullopt, *foundation::Bundle::main()));
}

} // namespace bivista
