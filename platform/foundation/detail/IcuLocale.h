#pragma once
// The ICU locale the formatters use for a locale identifier: the process default for the empty
// identifier; a BCP 47 tag ("de-CH") or an ICU identifier ("de_CH") otherwise.

#include <string>
#include <unicode/locid.h>

namespace foundation::detail {

icu::Locale icuLocale(const std::string& identifier);

} // namespace foundation::detail
