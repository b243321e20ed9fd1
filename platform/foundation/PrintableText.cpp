/*
 * The text is walked one character at a time. Each step takes the length its lead byte announces,
 * falls back to a single byte when the sequence is cut short or a continuation byte is wrong, then
 * decodes the code point and either escapes it or copies its bytes. A character is one such step,
 * so each stray byte counts as one toward maxCharacters.
 */
#include "platform/foundation/PrintableText.h"

#include <cstdio>

namespace foundation {

namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead)
{
    // For example, 0xE2 gives 3, while a continuation byte (0x80–0xBF) or 0xF8 and above gives 1.
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

char32_t codePoint(std::string_view sequence)
{
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
    switch (sequence.size()) {
    // For example, 0xC3 0xA9: (0x03 << 6) | 0x29 = 0xE9.
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    default: return byte(0);
    }
}

// Characters that move the cursor, change the terminal or reorder text when printed.
bool isInvisibleFormatting(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

} // namespace

std::string printableText(std::string_view text, std::size_t maxCharacters, bool escapeBackslashes)
{
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The cut happens only while text remains, so a text of exactly maxCharacters characters
        // comes back without "…", and maxCharacters 0 on non-empty text gives "…" alone.
        if (characters == maxCharacters)
            return shown + "…";
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = sequenceLength(lead);
        // A sequence cut off at the end shows its lead byte as \xHH.
        if (length > text.size() - i)
            length = 1;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                length = 1;
        const std::string_view sequence = text.substr(i, length);
        const char32_t c = codePoint(sequence);
        char escaped[16];
        // The newline and tab checks must come before the control-byte branch, or they would be
        // shown as \x0A and \x09.
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\\' && escapeBackslashes) {
            shown += "\\\\";
        } else if (length == 1 && (c < 0x20 || c >= 0x7F)) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            shown += escaped;
        } else if (isInvisibleFormatting(c)) {
            std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(c));
            shown += escaped;
        } else {
            shown += sequence;
        }
        i += length;
        ++characters;
    }
    return shown;
}

} // namespace foundation
