/*
 * uppercased converts UTF-8 to an ICU UnicodeString, upper-cases it in the root locale and
 * converts it back; asciiLowercased changes only the bytes A–Z, so multibyte UTF-8 is left
 * untouched.
 */
#include "platform/foundation/TextCase.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace foundation {

std::string uppercased(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string asciiLowercased(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace foundation
