#include "Kykit2/services/Localization.h"

#include "Kykit2/services/LibraryBundle.h"
#include "platform/foundation/Locale.h"

namespace kykit {

std::string localizedString(std::string_view key, std::optional<std::string_view> table, const foundation::Bundle& bundle)
{
    // With an empty default value the bundle answers the key itself for a missing entry.
    std::string result = bundle.localizedString(key, "", table);
    if (result != key)
        return result;

    // Only the exact "en" skips the retry: en-GB or en-US users still get the English table when
    // their own localisation lacks the key.
    auto languages = foundation::Locale::preferredLanguages();
    if (!languages.empty() && languages.front() == "en")
        return result;

    if (auto englishFolder = bundle.pathForResource("en", "lproj"))
        if (auto english = foundation::Bundle::atPath(*englishFolder))
            return english->localizedString(key, "", table);
    return result;
}

std::string libraryLocalizedString(std::string_view key, std::optional<std::string_view> table)
{
    return localizedString(key, table, *libraryBundle());
}

std::optional<std::string> namedBundleLocalizedString(std::string_view key, std::optional<std::string_view> table,
    std::string_view bundleName, const std::type_info& anchorClass)
{
    auto bundle = bundleNamed(bundleName, anchorClass);
    if (!bundle)
        return std::nullopt;
    return localizedString(key, table ? *table : bundleName, *bundle);
}

} // namespace kykit
