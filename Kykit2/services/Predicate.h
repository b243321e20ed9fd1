#pragma once
// Predicates and sort descriptors built from a key (or a typed key path), an operator and a value,
// so that fetch requests are written without format strings. A comparison predicate keeps its
// format and argument list in the platform's form: "%K == %@" with the key first and the value
// second, and for membership "%@ IN %K" with the value first; the key is always an argument, never
// part of the format. Compound predicates combine predicates with AND or OR, nesting compounds
// as they are.
//
// A missing value is a null that tests for absence (`key == nil` holds when the key has no
// value). AND and OR are not comparisons: asking for them between a key and a value gives no
// predicate, and the refusal is logged ("Database").
//
// Predicates are immutable values, safe to share across threads.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/PropertyList.h"

namespace kykit {

// C++ reserves `and` and `or`, so those two cases carry a trailing underscore.
enum class PredicateOperator { and_, or_, in, between, equal, notEqual, greaterThan, greaterThanOrEqual, lessThan, lessThanOrEqual };

std::string_view rawValue(PredicateOperator op);
// Exactly the ten raw values, case-sensitive; none for any other text.
std::optional<PredicateOperator> predicateOperatorFromRawValue(std::string_view text);

enum class SortDescriptorOrdering { ascending, descending };

// A value of a predicate: any property-list value, or none (null).
using PredicateValue = std::optional<foundation::PropertyList>;

// Conversions from the C++ values a key path may hold.
inline PredicateValue predicateValue(std::nullopt_t) { return std::nullopt; }
inline PredicateValue predicateValue(const PredicateValue& value) { return value; }
inline PredicateValue predicateValue(const foundation::PropertyList& value) { return value; }
inline PredicateValue predicateValue(bool value) { return foundation::PropertyList(value); }
inline PredicateValue predicateValue(const char* value) { return foundation::PropertyList(std::string(value)); }
inline PredicateValue predicateValue(std::string_view value) { return foundation::PropertyList(std::string(value)); }
inline PredicateValue predicateValue(const std::string& value) { return foundation::PropertyList(value); }
inline PredicateValue predicateValue(foundation::Date value) { return foundation::PropertyList(value); }
inline PredicateValue predicateValue(const foundation::Data& value) { return foundation::PropertyList(value); }
template <class N>
    requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>)
PredicateValue predicateValue(N value)
{
    if constexpr (std::is_floating_point_v<N>)
        return foundation::PropertyList(static_cast<double>(value));
    else
        return foundation::PropertyList(static_cast<long long>(value));
}
template <class V>
PredicateValue predicateValue(const std::optional<V>& value)
{
    return value ? predicateValue(*value) : std::nullopt;
}
template <class V>
PredicateValue predicateValue(const std::vector<V>& values)
{
    foundation::Array array;
    for (const auto& v : values) {
        // A list holds values; a null inside a list has no property-list form and is left out.
        if (auto converted = predicateValue(v))
            array.push_back(*converted);
    }
    return foundation::PropertyList(std::move(array));
}

// A typed key path: the key-value-coding text of a stored property of Root, and the member.
template <class Root, class Value>
struct KeyPath {
    std::string key;
    Value Root::*member;
};

template <class Root, class Value>
KeyPath<Root, Value> keyPath(std::string key, Value Root::*member)
{
    return {std::move(key), member};
}

class NSPredicate {
public:
    enum class Kind { comparison, andCompound, orCompound };

    // The comparison of `key` with `value`; none for `and_` and `or_` (logged).
    static std::optional<NSPredicate> make(std::string key, PredicateOperator op, PredicateValue value);
    template <class Root, class Value>
    static std::optional<NSPredicate> make(const KeyPath<Root, Value>& path, PredicateOperator op, PredicateValue value)
    {
        return make(path.key, op, std::move(value));
    }
    static NSPredicate andPredicate(std::vector<NSPredicate> subpredicates);
    static NSPredicate orPredicate(std::vector<NSPredicate> subpredicates);

    Kind kind() const { return m_kind; }
    // Comparisons: the format ("%K == %@", "%@ IN %K", ...) and its arguments in order.
    const std::string& format() const { return m_format; }
    const std::vector<PredicateValue>& arguments() const { return m_arguments; }
    PredicateOperator predicateOperator() const { return m_operator; }
    const std::string& key() const { return m_key; }
    const PredicateValue& value() const { return m_value; }
    // Compounds: the subpredicates in order.
    const std::vector<NSPredicate>& subpredicates() const { return m_subpredicates; }
    // A readable form for logs: title == "Dune", (a) AND (b).
    std::string description() const;

private:
    NSPredicate() = default;
    Kind m_kind = Kind::comparison;
    std::string m_format;
    std::vector<PredicateValue> m_arguments;
    PredicateOperator m_operator = PredicateOperator::equal;
    std::string m_key;
    PredicateValue m_value;
    std::vector<NSPredicate> m_subpredicates;
};

// Comparisons of a key path with a value. Operators that cannot be refused always give one.
namespace detail {
NSPredicate comparison(const std::string& key, PredicateOperator op, PredicateValue value);
}
template <class Root, class Value, class V>
NSPredicate operator==(const KeyPath<Root, Value>& path, const V& value) { return detail::comparison(path.key, PredicateOperator::equal, predicateValue(value)); }
template <class Root, class Value, class V>
NSPredicate operator!=(const KeyPath<Root, Value>& path, const V& value) { return detail::comparison(path.key, PredicateOperator::notEqual, predicateValue(value)); }
template <class Root, class Value, class V>
NSPredicate operator>(const KeyPath<Root, Value>& path, const V& value) { return detail::comparison(path.key, PredicateOperator::greaterThan, predicateValue(value)); }
template <class Root, class Value, class V>
NSPredicate operator>=(const KeyPath<Root, Value>& path, const V& value) { return detail::comparison(path.key, PredicateOperator::greaterThanOrEqual, predicateValue(value)); }
template <class Root, class Value, class V>
NSPredicate operator<(const KeyPath<Root, Value>& path, const V& value) { return detail::comparison(path.key, PredicateOperator::lessThan, predicateValue(value)); }
template <class Root, class Value, class V>
NSPredicate operator<=(const KeyPath<Root, Value>& path, const V& value) { return detail::comparison(path.key, PredicateOperator::lessThanOrEqual, predicateValue(value)); }

// Whether `value` is an element of the collection at the key path (a substring, for a text).
template <class V, class Root, class Value>
NSPredicate membership(const V& value, const KeyPath<Root, Value>& path)
{
    return detail::comparison(path.key, PredicateOperator::in, predicateValue(value));
}

// Whether the key path's value lies between the two bounds, both included.
template <class Root, class Value, class V>
NSPredicate between(const KeyPath<Root, Value>& path, const V& low, const V& high)
{
    foundation::Array bounds;
    if (auto l = predicateValue(low))
        bounds.push_back(*l);
    if (auto h = predicateValue(high))
        bounds.push_back(*h);
    return detail::comparison(path.key, PredicateOperator::between, foundation::PropertyList(std::move(bounds)));
}

NSPredicate operator&&(const NSPredicate& left, const NSPredicate& right);
NSPredicate operator&&(const std::vector<NSPredicate>& left, const std::vector<NSPredicate>& right);
NSPredicate operator&&(const NSPredicate& left, const std::vector<NSPredicate>& right);
NSPredicate operator||(const NSPredicate& left, const NSPredicate& right);
NSPredicate operator||(const std::vector<NSPredicate>& left, const std::vector<NSPredicate>& right);
NSPredicate operator||(const NSPredicate& left, const std::vector<NSPredicate>& right);

struct NSSortDescriptor {
    std::string key;
    bool ascending = true;

    template <class Root, class Value>
    static NSSortDescriptor make(const KeyPath<Root, Value>& path, SortDescriptorOrdering ordering)
    {
        return {path.key, ordering == SortDescriptorOrdering::ascending};
    }
    bool operator==(const NSSortDescriptor&) const = default;
};

} // namespace kykit
