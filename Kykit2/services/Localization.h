#pragma once
// Looking up user-visible texts in localisation tables, with a fallback to the English
// localisation when the user's first language has no translation. Missing localisations never
// fail: the key itself is the last resort. Stateless; callable from any thread. The English bundle
// of the fallback is opened anew on each miss; nothing is cached here.

#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/foundation/Bundle.h"

namespace kykit {

// The text of `key` in `table` (the bundle's default table when none) of `bundle`, in the user's
// language; when the table gives back the key itself and the first preferred language is not
// exactly "en", the text of the same table in the bundle's "en.lproj" folder; else the key.
std::string localizedString(std::string_view key, std::optional<std::string_view> table, const foundation::Bundle& bundle);

// localizedString in the library's resource bundle.
std::string libraryLocalizedString(std::string_view key, std::optional<std::string_view> table = std::nullopt);

// localizedString in the bundle "<bundleName>.bundle" inside the bundle holding the code of
// `anchorClass`, with the table defaulting to the bundle's name; none when that bundle is absent.
std::optional<std::string> namedBundleLocalizedString(std::string_view key, std::optional<std::string_view> table,
    std::string_view bundleName, const std::type_info& anchorClass);

} // namespace kykit
