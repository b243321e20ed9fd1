#include "platform/foundation/detail/IcuLocale.h"

namespace foundation::detail {

icu::Locale icuLocale(const std::string& identifier)
{
    if (identifier.empty())
        return icu::Locale::getDefault();
    // BCP 47 tags use '-'; ICU's own identifiers use '_'. Accept both.
    if (identifier.find('-') != std::string::npos) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::forLanguageTag(identifier, status);
        if (U_SUCCESS(status))
            return locale;
    }
    return icu::Locale::createFromName(identifier.c_str());
}

} // namespace foundation::detail
