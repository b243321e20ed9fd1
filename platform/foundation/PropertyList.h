#pragma once
// Property-list values: the kinds the preferences, notifications and information dictionaries
// hold. Booleans, integers and reals are kept distinct (a Boolean is never the integer 1), so the
// readers above can apply their own conversion rules. Values are plain, copyable C++ values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

namespace foundation {

using Data = std::vector<std::uint8_t>;

class PropertyList;
using Array = std::vector<PropertyList>;
using Dictionary = std::map<std::string, PropertyList>;

class PropertyList {
public:
    enum class Kind { boolean, integer, real, text, data, date, array, dictionary };

    PropertyList() : m_value(false) {}
    PropertyList(bool v) : m_value(v) {}
    PropertyList(int v) : m_value(std::int64_t{v}) {}
    PropertyList(long v) : m_value(std::int64_t{v}) {}
    PropertyList(long long v) : m_value(std::int64_t{v}) {}
    PropertyList(unsigned v) : m_value(std::int64_t{v}) {}
    PropertyList(double v) : m_value(v) {}
    PropertyList(float v) : m_value(double{v}) {}
    PropertyList(std::string v) : m_value(std::move(v)) {}
    PropertyList(const char* v) : m_value(std::string(v)) {}
    PropertyList(Data v) : m_value(std::move(v)) {}
    PropertyList(Date v) : m_value(v) {}
    PropertyList(Array v) : m_value(std::move(v)) {}
    PropertyList(Dictionary v) : m_value(std::move(v)) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isBoolean() const { return kind() == Kind::boolean; }
    bool isNumber() const { return kind() == Kind::integer || kind() == Kind::real; }
    bool isText() const { return kind() == Kind::text; }
    bool isData() const { return kind() == Kind::data; }
    bool isArray() const { return kind() == Kind::array; }
    bool isDictionary() const { return kind() == Kind::dictionary; }

    // Exact-kind accessors: none when the value is of another kind. No conversion happens here.
    std::optional<bool> boolean() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    // A number of either kind as a double (integers widen); none for every other kind.
    std::optional<double> number() const;
    const std::string* text() const { return std::get_if<std::string>(&m_value); }
    const Data* data() const { return std::get_if<Data>(&m_value); }
    std::optional<Date> date() const;
    const Array* array() const { return std::get_if<Array>(&m_value); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&m_value); }

    bool operator==(const PropertyList& other) const = default;

private:
    std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> m_value;
};

// The text form the system prints for a value: numbers in their shortest decimal form, Booleans as
// 1 or 0, texts as they are, arrays and dictionaries in the platform's bracketed description form.
std::string describe(const PropertyList& value);

// The form a value takes when it is written into a text (a log line, an analytics property): a
// text as itself, an integer in decimal, a real in its shortest round-trip form with a decimal
// point (5.0, 0.25), a Boolean as true or false, a date as describe() writes it, data as its size
// ("3 bytes"), a list in brackets and a dictionary as ["key": value], their texts quoted with
// escapes: ["1.0", "1.1"], [1, 2], [:].
std::string textForm(const PropertyList& value);
// A real as it is written into a text (and as the console prints one): the shortest form that reads
// back as the same value, with ".0" when it would otherwise look like an integer ("5.0", "86400.125").
std::string realTextForm(double value);

} // namespace foundation
