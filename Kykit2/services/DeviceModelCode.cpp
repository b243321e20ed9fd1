/*
 * Parses a model code such as "iPhone11,8" into a type text and two integers. The text is split on
 * commas with empty pieces dropped: one piece becomes the code's text with 1 and 1, and two pieces
 * give "iPhone", 11, 8. Any other count gives none.
 */
#include "Kykit2/services/DeviceModelCode.h"

#include <limits>
#include <vector>

#include "Kykit2/services/detail/DecimalInteger.h"

namespace kykit {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The bound includes text.size() so that the last piece is taken; "a,,b" yields "a" and "b",
    // and "" or ",," yield none.
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

void skipWhitespace(std::string_view& text)
{
    while (!text.empty() && isWhitespace(text.front()))
        text.remove_prefix(1);
}

// A scanner's integer: optional white space, an optional sign, then at least one digit; a value
// that does not fit saturates, as a text scanner does.
std::optional<std::int64_t> scanInteger(std::string_view text)
{
    skipWhitespace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < text.size() && isDigit(text[digits]))
        ++digits;
    if (digits == 0)
        return std::nullopt;
    if (auto value = detail::decimalInteger(text.substr(0, digits)))
        return negative ? -*value : *value;
    // Reached when detail::decimalInteger gives none for the digit run; the result saturates
    // toward the sign.
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

} // namespace

std::optional<DeviceModelCode> DeviceModelCode::fromString(std::string_view text)
{
    auto pieces = nonEmptyPieces(text, ',');
    if (pieces.size() == 1)
        return DeviceModelCode{std::string(pieces[0]), 1, 1};
    if (pieces.size() != 2)
        return std::nullopt;

    // The minor piece goes to detail::decimalInteger as it stands, without the whitespace and sign
    // handling the major part gets.
    auto minor = detail::decimalInteger(pieces[1]);
    if (!minor)
        return std::nullopt;

    auto first = pieces[0];
    skipWhitespace(first);
    // The type is the leading run of non-digits; a piece starting with a digit has no type and
    // gives none.
    std::size_t typeLength = 0;
    while (typeLength < first.size() && !isDigit(first[typeLength]))
        ++typeLength;
    if (typeLength == 0)
        return std::nullopt;

    // A missing major becomes -1 and is rejected; text after the major's digits is ignored, so
    // "iPhone11x,8" still gives major 11.
    std::int64_t major = scanInteger(first.substr(typeLength)).value_or(-1);
    if (major == -1)
        return std::nullopt;
    return DeviceModelCode{std::string(first.substr(0, typeLength)), major, *minor};
}

} // namespace kykit
