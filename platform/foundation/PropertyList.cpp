/*
 * Turns property-list values into text in two forms. describe() gives the platform's description
 * form: Booleans as 1 or 0, whole reals without a point, dates in UTC, data as hex bytes, and
 * lists and dictionaries one element per line. textForm() gives the form written into log lines,
 * with reals through realTextForm; elements of a list or dictionary go through elementTextForm, so
 * texts nested in them are quoted with escapes. The accessors answer only when the variant holds
 * that exact alternative, and number() alone widens an integer to a double.
 */
#include "platform/foundation/PropertyList.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace foundation {

std::optional<bool> PropertyList::boolean() const
{
    if (auto p = std::get_if<bool>(&m_value))
        return *p;
    return std::nullopt;
}

std::optional<std::int64_t> PropertyList::integer() const
{
    if (auto p = std::get_if<std::int64_t>(&m_value))
        return *p;
    return std::nullopt;
}

std::optional<double> PropertyList::real() const
{
    if (auto p = std::get_if<double>(&m_value))
        return *p;
    return std::nullopt;
}

// The integer is looked at first and converted; a Boolean gives none here, so true never reads as
// 1.0.
std::optional<double> PropertyList::number() const
{
    if (auto p = std::get_if<std::int64_t>(&m_value))
        return static_cast<double>(*p);
    if (auto p = std::get_if<double>(&m_value))
        return *p;
    return std::nullopt;
}

std::optional<Date> PropertyList::date() const
{
    if (auto p = std::get_if<Date>(&m_value))
        return *p;
    return std::nullopt;
}

namespace {

// A whole value below 1e15 in magnitude is printed with %.0f, so 5.0 gives "5"; any other goes
// through to_chars' shortest round-trip form, so 0.25 gives "0.25" and 1e20 gives "1e+20".
std::string shortestDouble(double v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

// Only the quote, the backslash, newline, carriage return and tab are escaped; every other byte
// passes as it is, so a"b becomes "a\"b".
std::string quotedText(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default: quoted += c;
        }
    }
    return quoted + "\"";
}

// An element of a list or dictionary: texts are quoted there, everything else as on its own.
std::string elementTextForm(const PropertyList& value)
{
    if (const auto* text = value.text())
        return quotedText(*text);
    return textForm(value);
}

} // namespace

std::string describe(const PropertyList& value)
{
    switch (value.kind()) {
    case PropertyList::Kind::boolean:
        return *value.boolean() ? "1" : "0";
    case PropertyList::Kind::integer:
        return std::to_string(*value.integer());
    case PropertyList::Kind::real:
        return shortestDouble(*value.real());
    case PropertyList::Kind::text:
        return *value.text();
    case PropertyList::Kind::data: {
        // Each byte becomes two lowercase hex digits, high half first: the bytes {1, 255} give
        // "{length = 2, bytes = 0x01ff}".
        std::string s = "{length = " + std::to_string(value.data()->size()) + ", bytes = 0x";
        static const char* hex = "0123456789abcdef";
        for (auto b : *value.data()) {
            s += hex[b >> 4];
            s += hex[b & 15];
        }
        return s + "}";
    }
    case PropertyList::Kind::date: {
        // The platform's description of a date: UTC, "2026-12-12 14:03:22 +0000".
        std::time_t t = static_cast<std::time_t>(std::floor(value.date()->timeIntervalSince1970));
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[40];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
        return buf;
    }
    case PropertyList::Kind::array: {
        std::string s = "(";
        bool first = true;
        for (auto& e : *value.array()) {
            // Every element starts on a new line indented by four spaces; an empty array gives "("
            // then ")" on the next line. Nested elements are not indented further.
            s += first ? "\n    " : ",\n    ";
            s += describe(e);
            first = false;
        }
        return s + "\n)";
    }
    case PropertyList::Kind::dictionary: {
        std::string s = "{";
        // Keys are written unquoted, in the map's sorted order.
        for (auto& [k, v] : *value.dictionary())
            s += "\n    " + k + " = " + describe(v) + ";";
        return s + "\n}";
    }
    }
    return {};
}

std::string textForm(const PropertyList& value)
{
    switch (value.kind()) {
    case PropertyList::Kind::boolean:
        return *value.boolean() ? "true" : "false";
    case PropertyList::Kind::integer:
        return std::to_string(*value.integer());
    case PropertyList::Kind::real:
        return realTextForm(*value.real());
    case PropertyList::Kind::text:
        return *value.text();
    case PropertyList::Kind::data:
        return std::to_string(value.data()->size()) + " bytes";
    case PropertyList::Kind::date:
        return describe(value);
    case PropertyList::Kind::array: {
        std::string s = "[";
        bool first = true;
        for (const auto& element : *value.array()) {
            if (!first)
                s += ", ";
            s += elementTextForm(element);
            first = false;
        }
        return s + "]";
    }
    case PropertyList::Kind::dictionary: {
        // An empty dictionary needs its own form, as the bracket code below would give "[]", which
        // is what an empty array gives.
        if (value.dictionary()->empty())
            return "[:]";
        std::string s = "[";
        bool first = true;
        for (const auto& [key, element] : *value.dictionary()) {
            if (!first)
                s += ", ";
            s += quotedText(key) + ": " + elementTextForm(element);
            first = false;
        }
        return s + "]";
    }
    }
    return {};
}

// A real as it is written into a text: the shortest form that reads back as the same value, with a
// decimal point when it would otherwise look like an integer (5.0, 1e+20, inf).
std::string realTextForm(double v)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string text = ec == std::errc() ? std::string(buf, end) : std::to_string(v);
    // A real with neither a point nor an exponent gains ".0": to_chars gives "5" for 5.0, which
    // becomes "5.0", while "1e+20" stays as it is.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace foundation
