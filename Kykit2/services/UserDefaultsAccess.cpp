/*
 * Implements the conversions behind the typed preference reads and creates the shared suite. Text
 * is trimmed, checked against a strict decimal grammar by spellsDecimalNumber, and only then
 * parsed with std::from_chars, so every numeric reading of text follows the same rules.
 * addToNumber, which increment and decrement use, rests on numberReading.
 */
#include "Kykit2/services/UserDefaultsAccess.h"

#include <charconv>
#include <limits>

#include "Kykit2/services/Vantrel.h"
#include "Kykit2/services/detail/SaturatingInteger.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NoDestructor.h"

namespace kykit {

using foundation::PropertyList;

const UserDefaultsName& UserDefaultsName::consentLastRequestedOn()
{
    static const foundation::NoDestructor<UserDefaultsName> name(std::string("consentLastRequestedOn"));
    return *name;
}

std::shared_ptr<foundation::UserDefaults> sharedUserDefaults()
{
    // The lambda runs inside the static's initialisation, so a failed suite stops the program
    // before any caller receives a pointer.
    static const foundation::NoDestructor<std::shared_ptr<foundation::UserDefaults>> shared([] {
        auto suite = foundation::UserDefaults::suite(std::string(Vantrel::applicationGroupIdentifier));
        if (!suite)
            foundation::fatalError("Could not create the shared preferences suite: " + suite.error().localizedDescription());
        return *suite;
    }());
    return *shared;
}

namespace detail {

namespace {

bool isSpace(char c)
{
    // Only these six ASCII characters count; no locale is consulted.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A decimal number and nothing else: [sign] digits [. digits] [e [sign] digits], with digits on at
// least one side of the point. No "inf", "nan" or hexadecimal forms: those spell no number here.
bool spellsDecimalNumber(std::string_view text, bool& integral)
{
    // Examples: "5", ".5" and "5." pass. "." fails because it has no digits, "1e" and "1e+" fail
    // because the exponent is empty, and "1 2" fails because text is left over.
    std::size_t i = 0, n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++digits;
    // Only a text with neither point nor exponent stays integral, so "5.0" and "1e2" are not
    // integral, though whole.
    integral = true;
    if (i < n && text[i] == '.') {
        integral = false;
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        integral = false;
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < n && isDigit(text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == n;
}

std::optional<double> spelledReal(std::string_view text)
{
    bool integral = false;
    if (!spellsDecimalNumber(text, integral))
        return std::nullopt;
    // std::from_chars takes no leading plus, so it is dropped once the grammar has allowed it.
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A text too large for a double, such as "1e999", gives an infinity with its sign rather than
    // none.
    if (ec == std::errc::result_out_of_range)
        return text.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> textReading(const PropertyList& value)
{
    if (const auto* text = value.text())
        return *text;
    if (value.isNumber())
        return foundation::describe(value);
    return std::nullopt;
}

std::int64_t integerReading(const PropertyList& value)
{
    if (auto i = value.integer())
        return *i;
    if (auto r = value.real())
        return saturatingInteger(*r);
    if (auto b = value.boolean())
        return *b ? 1 : 0;
    if (const auto* text = value.text()) {
        std::string_view t = trimmed(*text);
        bool integral = false;
        // Examples: " 42 " gives 42 and "+7" gives 7, both exactly. "9223372036854775808" is
        // integral but overflows from_chars, so it falls to the real reading below and saturates;
        // "2.9" also goes that way and truncates to 2.
        if (spellsDecimalNumber(t, integral) && integral) {
            // Whole numbers are read exactly, not through a double.
            std::string_view digits = t.front() == '+' ? t.substr(1) : t;
            std::int64_t exact = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exact);
            if (ec == std::errc{} && end == digits.data() + digits.size())
                return exact;
        }
        auto real = spelledReal(t);
        // Text that spells no number, such as "abc", reads as 0.
        return real ? saturatingInteger(*real) : 0;
    }
    return 0;
}

double numberReading(const PropertyList& value)
{
    if (auto number = value.number())
        return *number;
    if (auto b = value.boolean())
        return *b ? 1.0 : 0.0;
    if (const auto* text = value.text())
        return spelledReal(trimmed(*text)).value_or(0.0);
    return 0.0;
}

bool booleanReading(const PropertyList& value)
{
    if (auto b = value.boolean())
        return *b;
    if (auto i = value.integer())
        return *i != 0;
    if (auto r = value.real())
        return *r != 0.0;
    // Only an exact match counts: the text is not trimmed and case matters, so "yes", "true" and "
    // YES" are false.
    if (const auto* text = value.text())
        return *text == "YES" || *text == "1";
    return false;
}

std::optional<std::vector<std::string>> textArray(const PropertyList& value)
{
    const auto* elements = value.array();
    if (!elements)
        return std::nullopt;
    std::vector<std::string> out;
    out.reserve(elements->size());
    for (const auto& element : *elements) {
        const auto* text = element.text();
        // One element that is not text makes the whole answer none rather than a shorter list.
        if (!text)
            return std::nullopt;
        out.push_back(*text);
    }
    return out;
}

void addToNumber(foundation::UserDefaults& defaults, const std::string& key, double amount)
{
    auto current = defaults.object(key);
    // The sum is always written as a real: a stored text "4" plus 1 becomes 5.0, and a text that
    // spells no number restarts from 0.
    double base = current ? numberReading(*current) : 0.0;
    defaults.set(key, PropertyList(base + amount));
}

} // namespace detail

} // namespace kykit
