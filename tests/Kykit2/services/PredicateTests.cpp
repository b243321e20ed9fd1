/*
 * Tests building predicates from typed key paths. Comparison operators produce a format with %K
 * for the key and %@ for the value, plus an argument list holding the key and the value. && and ||
 * build nested compounds and take vectors of predicates as operands. Using AND or OR as a
 * comparison is refused and logged, and sort descriptors are made from a key path and an ordering.
 */
#include <gtest/gtest.h>

#include "Kykit2/services/Predicate.h"
#include "platform/foundation/OSLog.h"
#include "support/LogCapture.h"

using namespace kykit;
using foundation::PropertyList;

namespace {

struct Item {
    std::string name;
    std::optional<std::int64_t> size;
    std::vector<std::string> tags;
};
// keyPath pairs the key string used in predicates with the member it reads.
const auto kName = keyPath("name", &Item::name);
const auto kSize = keyPath("size", &Item::size);
const auto kTags = keyPath("tags", &Item::tags);

} // namespace

TEST(PredicateTests, OperatorRawValues)
{
    // Each raw value must parse and print back exactly as written.
    const char* raw[] = {"AND", "OR", "IN", "BETWEEN", "==", "!=", ">", ">=", "<", "<="};
    for (const char* text : raw) {
        auto op = predicateOperatorFromRawValue(text);
        ASSERT_TRUE(op) << text;
        EXPECT_EQ(rawValue(*op), text);
    }
    // Parsing is exact and case-sensitive: lower-case words, "=", "=>" and the empty string are
    // all refused.
    for (const char* text : {"and", "in", "=", "", "=>", "between"})
        EXPECT_FALSE(predicateOperatorFromRawValue(text)) << text;
}

TEST(PredicateTests, FormatsKeepTheKeyAsAnArgument)
{
    auto equal = kName == "Dune";
    EXPECT_EQ(equal.format(), "%K == %@");
    // For comparisons the key comes first in the arguments, then the value.
    EXPECT_EQ(equal.arguments(), (std::vector<PredicateValue>{PropertyList("name"), PropertyList("Dune")}));

    auto member = membership("sf", kTags);
    EXPECT_EQ(member.format(), "%@ IN %K");
    // Membership reverses the order: the value comes first and the key second, matching "%@ IN
    // %K".
    EXPECT_EQ(member.arguments(), (std::vector<PredicateValue>{PropertyList("sf"), PropertyList("tags")}));

    struct Case {
        NSPredicate predicate;
        const char* format;
    } cases[] = {
        {kSize != 3, "%K != %@"}, {kSize > 3, "%K > %@"}, {kSize >= 3, "%K >= %@"}, {kSize < 3, "%K < %@"},
        {kSize <= 3, "%K <= %@"}, {*NSPredicate::make("size", PredicateOperator::between, predicateValue(std::vector<int>{1, 2})), "%K BETWEEN %@"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.predicate.format(), c.format);
}

TEST(PredicateTests, MissingValueIsANullNotTheTextNil)
{
    auto predicate = kSize == std::nullopt;
    ASSERT_EQ(predicate.arguments().size(), 2u);
    // An empty optional becomes an empty argument, not a text "nil"; only the description prints
    // nil.
    EXPECT_FALSE(predicate.arguments()[1]);
    EXPECT_EQ(predicate.description(), "size == nil");
    // An empty optional of another type also gives an empty value.
    EXPECT_FALSE((kSize == std::optional<int>()).value());
}

TEST(PredicateTests, CompoundOperatorsAsComparisonsAreRefusedAndLogged)
{
    auto capture = testing_support::LogCapture::install();
    // make gives nothing for the compound operators instead of a comparison.
    EXPECT_FALSE(NSPredicate::make("name", PredicateOperator::and_, PropertyList("x")));
    EXPECT_FALSE(NSPredicate::make("name", PredicateOperator::or_, PropertyList("x")));
    auto records = capture->records();
    capture->uninstall();
    ASSERT_EQ(records.size(), 2u);
    // Each refusal writes one error record in the Database category; the check on the first record
    // covers the category and level.
    EXPECT_EQ(records[0].category, "Database");
    EXPECT_EQ(records[0].type, foundation::OSLogType::error);
}

TEST(PredicateTests, CompoundsKeepOrderAndNesting)
{
    auto a = kName == "a";
    auto b = kName == "b";
    auto c = kName == "c";
    auto both = a && b;
    EXPECT_EQ(both.kind(), NSPredicate::Kind::andCompound);
    // A vector on the right is flattened into the new compound, so the OR holds the AND compound
    // and c: two subpredicates.
    auto nested = both || std::vector<NSPredicate>{c};
    EXPECT_EQ(nested.kind(), NSPredicate::Kind::orCompound);
    ASSERT_EQ(nested.subpredicates().size(), 2u);
    EXPECT_EQ(nested.subpredicates()[0].kind(), NSPredicate::Kind::andCompound);
    // Each subpredicate is parenthesised, and a nested compound keeps its own parentheses.
    EXPECT_EQ(nested.description(), "((name == \"a\") AND (name == \"b\")) OR (name == \"c\")");
    // An empty vector adds nothing: a alone is left as the only subpredicate.
    EXPECT_EQ((a && std::vector<NSPredicate>{}).subpredicates().size(), 1u);
    EXPECT_TRUE((std::vector<NSPredicate>{} || std::vector<NSPredicate>{}).subpredicates().empty());
    auto lists = std::vector<NSPredicate>{a, b} && std::vector<NSPredicate>{c};
    // Two vectors are joined into one compound of 2 + 1 = 3 subpredicates.
    EXPECT_EQ(lists.subpredicates().size(), 3u);
}

TEST(PredicateTests, SortDescriptorFromKeyPath)
{
    // Descending is stored as the ascending flag set to false, together with the key path's key.
    EXPECT_EQ(NSSortDescriptor::make(kSize, SortDescriptorOrdering::descending), (NSSortDescriptor{"size", false}));
    EXPECT_EQ(NSSortDescriptor::make(kName, SortDescriptorOrdering::ascending), (NSSortDescriptor{"name", true}));
}
