/*
 * Reads the bundle's identity strings from its information dictionaries, falling back to fixed
 * defaults when a key is missing or not text. Every lookup goes through `text`, so all public
 * functions share one rule for what counts as present. `buildNumber` builds on `build`, so its
 * fallback string is also parsed.
 */
#include "Kykit2/services/BundleExtensions.h"

#include <charconv>

namespace kykit {

namespace {

// Only an entry that exists and holds text is returned. A key whose value is a number, list or
// dictionary gives nullopt, exactly like an absent key.
std::optional<std::string> text(const foundation::Dictionary& dictionary, const char* key)
{
    if (auto it = dictionary.find(key); it != dictionary.end() && it->second.isText())
        return *it->second.text();
    return std::nullopt;
}

} // namespace

std::string displayName(const foundation::Bundle& bundle)
{
    // The localised dictionary is asked first, so a translated display name wins over the base one
    // before the plain name is tried.
    if (auto name = text(bundle.localizedInfoDictionary(), "CFBundleDisplayName"))
        return *name;
    const auto& info = bundle.infoDictionary();
    if (auto name = text(info, "CFBundleDisplayName"))
        return *name;
    if (auto name = text(info, "CFBundleName"))
        return *name;
    return "Vantrel App";
}

std::string version(const foundation::Bundle& bundle)
{
    return text(bundle.infoDictionary(), "CFBundleShortVersionString").value_or("3.142");
}

std::string build(const foundation::Bundle& bundle)
{
    return text(bundle.infoDictionary(), "CFBundleVersion").value_or("13");
}

std::int64_t buildNumber(const foundation::Bundle& bundle)
{
    std::string value = build(bundle);
    std::string_view digits = value;
    // std::from_chars accepts a leading '-' but not '+', so one '+' is stripped by hand: "+42"
    // gives 42.
    const bool plus = !digits.empty() && digits.front() == '+';
    if (plus)
        digits.remove_prefix(1);
    // After a stripped '+', the next character must be a digit. Without this, "+-5" would reach
    // from_chars as "-5" and give -5. A lone "+" or an empty build leaves nothing to parse and
    // gives 0.
    if (digits.empty() || (plus && (digits.front() < '0' || digits.front() > '9')))
        return 0;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A value beyond 64 bits (reported as out of range) gives 0. So does any trailing text: "1.2"
    // stops at '.', leaving end short of the last character.
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return number;
}

std::optional<std::string> identifier(const foundation::Bundle& bundle)
{
    return bundle.bundleIdentifier();
}

} // namespace kykit
