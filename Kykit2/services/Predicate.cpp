/*
 * Builds predicate values and their readable descriptions. make turns a key, an operator and a
 * value into a comparison that keeps both the platform format with its arguments and the separate
 * parts. andPredicate and orPredicate wrap lists, and the && and || operators gather their
 * operands, or the elements of vector operands, under a new compound. One table serves both
 * operator lookups, so rawValue and predicateOperatorFromRawValue always agree.
 */
#include "Kykit2/services/Predicate.h"

#include <array>

#include "Kykit2/services/Logging.h"

namespace kykit {

namespace {

// Each operator and each text appears exactly once, so both lookups, which stop at the first
// match, find the only entry.
constexpr std::array<std::pair<PredicateOperator, std::string_view>, 10> kRawValues{{
    {PredicateOperator::and_, "AND"},
    {PredicateOperator::or_, "OR"},
    {PredicateOperator::in, "IN"},
    {PredicateOperator::between, "BETWEEN"},
    {PredicateOperator::equal, "=="},
    {PredicateOperator::notEqual, "!="},
    {PredicateOperator::greaterThan, ">"},
    {PredicateOperator::greaterThanOrEqual, ">="},
    {PredicateOperator::lessThan, "<"},
    {PredicateOperator::lessThanOrEqual, "<="},
}};

std::string describeValue(const PredicateValue& value)
{
    if (!value)
        return "nil";
    if (value->isText())
        return "\"" + *value->text() + "\"";
    // Lists print in braces, each element described recursively, for example {"a", "b"} for a list
    // of texts.
    if (auto array = value->array()) {
        std::string text = "{";
        for (std::size_t i = 0; i < array->size(); ++i)
            text += (i ? ", " : "") + describeValue((*array)[i]);
        return text + "}";
    }
    return foundation::describe(*value);
}

// left is taken by value, so the append changes a copy and the caller's vector is untouched.
std::vector<NSPredicate> joined(std::vector<NSPredicate> left, const std::vector<NSPredicate>& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

} // namespace

std::string_view rawValue(PredicateOperator op)
{
    for (const auto& [candidate, text] : kRawValues) {
        if (candidate == op)
            return text;
    }
    // Every PredicateOperator enumerator has a table entry, so only a value outside the
    // enumeration reaches this empty result.
    return {};
}

std::optional<PredicateOperator> predicateOperatorFromRawValue(std::string_view text)
{
    for (const auto& [op, raw] : kRawValues) {
        if (raw == text)
            return op;
    }
    return std::nullopt;
}

// This is the non-optional form that the key-path operators, membership and between need: a
// refusal ends the program instead of being returned.
NSPredicate detail::comparison(const std::string& key, PredicateOperator op, PredicateValue value)
{
    auto predicate = NSPredicate::make(key, op, std::move(value));
    // Only and_ and or_ are refused, and no caller of this helper passes them.
    if (!predicate)
        foundation::fatalError("A comparison was asked for with a compound operator");
    return *predicate;
}

std::optional<NSPredicate> NSPredicate::make(std::string key, PredicateOperator op, PredicateValue value)
{
    // The refusal happens before anything is built. The log names the key and the operator, for
    // example: Refused a predicate on "title": AND combines…
    if (op == PredicateOperator::and_ || op == PredicateOperator::or_) {
        logError("Refused a predicate on \"" + key + "\": " + std::string(rawValue(op))
                + " combines predicates and does not compare a key with a value",
            Logs::database());
        return std::nullopt;
    }
    NSPredicate predicate;
    predicate.m_kind = Kind::comparison;
    predicate.m_operator = op;
    // The key and the value are copied here because the branches below move them into the argument
    // list.
    predicate.m_key = key;
    predicate.m_value = value;
    // IN alone puts the value first. For example, "Dune" IN title gives format "%@ IN %K" with the
    // arguments value, then key.
    if (op == PredicateOperator::in) {
        predicate.m_format = "%@ IN %K";
        predicate.m_arguments = {std::move(value), foundation::PropertyList(std::move(key))};
    } else {
        // For example, greaterThan gives "%K > %@" with the arguments key, then value.
        predicate.m_format = "%K " + std::string(rawValue(op)) + " %@";
        predicate.m_arguments = {foundation::PropertyList(std::move(key)), std::move(value)};
    }
    return predicate;
}

NSPredicate NSPredicate::andPredicate(std::vector<NSPredicate> subpredicates)
{
    NSPredicate predicate;
    predicate.m_kind = Kind::andCompound;
    predicate.m_subpredicates = std::move(subpredicates);
    return predicate;
}

NSPredicate NSPredicate::orPredicate(std::vector<NSPredicate> subpredicates)
{
    NSPredicate predicate;
    predicate.m_kind = Kind::orCompound;
    predicate.m_subpredicates = std::move(subpredicates);
    return predicate;
}

std::string NSPredicate::description() const
{
    if (m_kind == Kind::comparison) {
        if (m_operator == PredicateOperator::in)
            return describeValue(m_value) + " IN " + m_key;
        return m_key + " " + std::string(rawValue(m_operator)) + " " + describeValue(m_value);
    }
    // An empty AND is described as TRUEPREDICATE and an empty OR as FALSEPREDICATE.
    if (m_subpredicates.empty())
        return m_kind == Kind::andCompound ? "TRUEPREDICATE" : "FALSEPREDICATE";
    std::string text;
    for (std::size_t i = 0; i < m_subpredicates.size(); ++i) {
        if (i)
            text += m_kind == Kind::andCompound ? " AND " : " OR ";
        // Each part is parenthesised, so nested compounds stay unambiguous: (a) AND ((b) OR (c)).
        text += "(" + m_subpredicates[i].description() + ")";
    }
    return text;
}

NSPredicate operator&&(const NSPredicate& left, const NSPredicate& right) { return NSPredicate::andPredicate({left, right}); }
NSPredicate operator&&(const std::vector<NSPredicate>& left, const std::vector<NSPredicate>& right) { return NSPredicate::andPredicate(joined(left, right)); }
// The single left predicate becomes a one-element list placed before the right list's elements.
NSPredicate operator&&(const NSPredicate& left, const std::vector<NSPredicate>& right) { return NSPredicate::andPredicate(joined({left}, right)); }
NSPredicate operator||(const NSPredicate& left, const NSPredicate& right) { return NSPredicate::orPredicate({left, right}); }
NSPredicate operator||(const std::vector<NSPredicate>& left, const std::vector<NSPredicate>& right) { return NSPredicate::orPredicate(joined(left, right)); }
NSPredicate operator||(const NSPredicate& left, const std::vector<NSPredicate>& right) { return NSPredicate::orPredicate(joined({left}, right)); }

} // namespace kykit
