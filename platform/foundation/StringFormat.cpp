/*
 * Expands printf-style formats whose arguments are PropertyList values. format walks the text,
 * copies plain characters, turns "%%" into "%" and hands every other '%' to parseSpec. A parsed
 * Spec takes its argument either by an explicit "n$" position or from a running sequential
 * counter, and render turns it into text: '@' and 's' through describe, padded by code points,
 * numeric conversions through snprintf with a format rebuilt from the parsed parts. Whatever does
 * not parse is copied as it stands, so no input makes format fail.
 */
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <optional>

namespace foundation {

namespace {

struct Spec {
    int position = 0; // 1-based; 0 for the next sequential argument
    std::string flags;
    // Width and precision stay -1 when the format gives none.
    int width = -1;
    int precision = -1;
    char conversion = 0;
    std::size_t end = 0; // index just past the conversion
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to three digits; more is refused (a width of a billion is not a format, it is an attack).
std::optional<int> smallNumber(std::string_view text, std::size_t& i)
{
    // Advances i past the digits it reads; "1234" is refused at its fourth digit, with i left
    // inside the number.
    int n = 0, digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        if (++digits > 3)
            return std::nullopt;
        n = n * 10 + (text[i++] - '0');
    }
    return n;
}

// Parses the conversion that starts at text[start] == '%'; none when it is not a complete one.
std::optional<Spec> parseSpec(std::string_view text, std::size_t start)
{
    Spec spec;
    std::size_t i = start + 1;

    // A position "n$" looks like a width until the dollar sign shows otherwise.
    std::size_t digitsEnd = i;
    // Scans ahead without moving i, so "%12d" keeps 12 as its width while "%2$@" takes 2 as its
    // position.
    while (digitsEnd < text.size() && isDigit(text[digitsEnd]))
        ++digitsEnd;
    if (digitsEnd > i && digitsEnd < text.size() && text[digitsEnd] == '$') {
        auto n = smallNumber(text, i);
        // Positions count from 1, so "%0$@" is not a conversion.
        if (!n || *n == 0)
            return std::nullopt;
        spec.position = *n;
        ++i; // the dollar sign
    }
    // Flags may come in any order and repeats are kept as written.
    while (i < text.size() && std::string_view("-+ 0#").find(text[i]) != std::string_view::npos)
        spec.flags += text[i++];
    if (i < text.size() && isDigit(text[i])) {
        auto n = smallNumber(text, i);
        if (!n)
            return std::nullopt;
        spec.width = *n;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        auto n = smallNumber(text, i);
        if (!n)
            return std::nullopt;
        spec.precision = *n;
    }
    // Length modifiers are skipped, since render picks long long or double itself; two-letter ones
    // are tried first so "ll" is not read as "l" followed by a conversion 'l'.
    for (std::string_view modifier : {"hh", "ll", "h", "l", "q", "z", "t", "j", "L"}) {
        if (text.substr(i, modifier.size()) == modifier) {
            i += modifier.size();
            break;
        }
    }
    // An unknown conversion or the end of the text leaves format to write only the '%' and go on
    // from the character after it.
    if (i >= text.size() || std::string_view("@sdiuxXofFeEgG").find(text[i]) == std::string_view::npos)
        return std::nullopt;
    spec.conversion = text[i];
    spec.end = i + 1;
    return spec;
}

std::string_view trimmedLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n'))
        s.remove_prefix(1);
    // from_chars accepts no leading '+', so " +42" is read as "42".
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    return s;
}

std::int64_t integerOf(const PropertyList& value)
{
    // Tried in order boolean, integer, real, text; any other kind gives 0.
    if (auto b = value.boolean())
        return *b ? 1 : 0;
    if (auto i = value.integer())
        return *i;
    if (auto r = value.real()) {
        // Out-of-range and NaN values are clamped instead of converted (that conversion is undefined).
        if (std::isnan(*r))
            return 0;
        // The bound is 2^63, the first value beyond INT64_MAX.
        if (*r >= 9.2233720368547758e18)
            return INT64_MAX;
        if (*r <= -9.2233720368547758e18)
            return INT64_MIN;
        return static_cast<std::int64_t>(*r);
    }
    if (auto t = value.text()) {
        auto s = trimmedLeft(*t);
        std::int64_t v = 0;
        // Parsing stops at the first character that is not part of the number, so "12abc" gives
        // 12; text with no number leaves 0.
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    }
    return 0;
}

double realOf(const PropertyList& value)
{
    if (auto n = value.number())
        return *n;
    if (auto b = value.boolean())
        return *b ? 1 : 0;
    if (auto t = value.text()) {
        auto s = trimmedLeft(*t);
        double v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    }
    return 0;
}

std::size_t codePoints(std::string_view s)
{
    std::size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one per code point.
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string render(const Spec& spec, const PropertyList& value)
{
    if (spec.conversion == '@' || spec.conversion == 's') {
        std::string text = describe(value);
        auto length = codePoints(text);
        // Width counts code points: "é" is two bytes but one point, so width 5 adds four spaces,
        // on the right under '-'.
        if (spec.width > 0 && length < std::size_t(spec.width)) {
            std::string pad(std::size_t(spec.width) - length, ' ');
            return spec.flags.find('-') != std::string::npos ? text + pad : pad + text;
        }
        return text;
    }
    // The C formatter gets a conversion we assembled from checked parts only.
    std::string flags = spec.flags;
    if (spec.conversion == 'd' || spec.conversion == 'i' || spec.conversion == 'u')
        std::erase(flags, '#'); // the alternate form is undefined for these in C
    std::string cFormat = "%" + flags;
    if (spec.width >= 0)
        cFormat += std::to_string(spec.width);
    if (spec.precision >= 0)
        cFormat += "." + std::to_string(spec.precision);
    char buffer[2200];
    int written = 0;
    switch (spec.conversion) {
    case 'd':
    case 'i':
        written = std::snprintf(buffer, sizeof buffer, (cFormat + "lld").c_str(), static_cast<long long>(integerOf(value)));
        break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        // A negative value is shown modulo 2^64: -1 under %x gives ffffffffffffffff.
        written = std::snprintf(buffer, sizeof buffer, (cFormat + "ll" + spec.conversion).c_str(),
            static_cast<unsigned long long>(integerOf(value)));
        break;
    default:
        // Covers f, F, e, E, g and G, all given a double.
        written = std::snprintf(buffer, sizeof buffer, (cFormat + spec.conversion).c_str(), realOf(value));
        break;
    }
    if (written < 0)
        return {};
    // snprintf answers the length it would have written, so a longer result is cut to the 2199
    // characters the buffer holds.
    return std::string(buffer, std::min<std::size_t>(std::size_t(written), sizeof buffer - 1));
}

} // namespace

std::string format(std::string_view text, std::span<const PropertyList> arguments)
{
    std::string out;
    out.reserve(text.size());
    std::size_t nextSequential = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        auto spec = parseSpec(text, i);
        if (!spec) {
            out += '%';
            ++i;
            continue;
        }
        // A positional conversion leaves the counter alone: "%2$@ %@ %@" takes arguments 2, 1 and
        // 2.
        std::size_t index = spec->position > 0 ? std::size_t(spec->position - 1) : nextSequential++;
        // With no such argument the conversion is copied as written: "%d" with no arguments stays
        // "%d".
        if (index < arguments.size())
            out += render(*spec, arguments[index]);
        else
            out += text.substr(i, spec->end - i);
        i = spec->end;
    }
    return out;
}

std::string format(std::string_view text, std::initializer_list<PropertyList> arguments)
{
    // The span views the initializer list's array, which lasts until this call returns.
    return format(text, std::span<const PropertyList>(arguments.begin(), arguments.size()));
}

} // namespace foundation
