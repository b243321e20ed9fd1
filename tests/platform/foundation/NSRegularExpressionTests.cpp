/*
 * Exercises the regular-expression wrapper through its public calls: compiling patterns or getting
 * an error, listing matches with their group ranges, limiting the search to a range, and cutting
 * text back out by range. Ranges count UTF-16 code units over UTF-8 text, so the tests pair match
 * ranges with substringsWithRanges to map them back to bytes. One test also shares one compiled
 * expression among several threads.
 */
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foundation/NSRegularExpression.h"

using foundation::NSNotFound;
using foundation::NSRange;
using foundation::NSRegularExpression;

namespace foundation {
// Lets gtest print NSRange values in failure messages; it sits in foundation so that lookup by
// argument type finds it.
void PrintTo(const NSRange& range, std::ostream* out)
{
    *out << "{" << range.location << ", " << range.length << "}";
}
} // namespace foundation

namespace {

// Cuts one range out of the text through the batch call and returns its single result, which is
// nullopt when the range has no location or runs past the end.
std::optional<std::string> part(std::string_view text, NSRange range)
{
    return foundation::substringsWithRanges(text, {range}).front();
}

} // namespace

TEST(NSRegularExpressionTests, MatchesWithGroupRanges)
{
    auto expression = NSRegularExpression::create(R"(([a-z])(\d))");
    ASSERT_TRUE(expression);
    const auto matches = expression->matches("a1b2");
    ASSERT_EQ(matches.size(), 2u);
    // Three ranges: the whole match plus the two groups.
    EXPECT_EQ(matches[0].numberOfRanges(), 3u);
    EXPECT_EQ(matches[0].range(), (NSRange{0, 2}));
    EXPECT_EQ(matches[0].rangeAt(1), (NSRange{0, 1}));
    EXPECT_EQ(matches[0].rangeAt(2), (NSRange{1, 1}));
    EXPECT_EQ(matches[1].range(), (NSRange{2, 2}));
    // Asking for a group past the last one gives the not-found range rather than failing.
    EXPECT_EQ(matches[1].rangeAt(3), (NSRange{NSNotFound, 0}));
}

TEST(NSRegularExpressionTests, RangesCountUTF16CodeUnits)
{
    const std::string text = "😀é x1"; // the emoji is two UTF-16 units (four UTF-8 bytes), é one (two bytes)
    // 2 units for the emoji, 1 for é, 1 for the space, and 1 each for x and 1, so 6.
    EXPECT_EQ(foundation::utf16Length(text), 6u);
    auto expression = NSRegularExpression::create(R"(x(\d))");
    ASSERT_TRUE(expression);
    const auto match = expression->firstMatch(text);
    ASSERT_TRUE(match);
    // x sits at unit 4 (2 + 1 + 1), though at byte 7 in UTF-8 (4 + 2 + 1).
    EXPECT_EQ(match->range(), (NSRange{4, 2}));
    EXPECT_EQ(match->rangeAt(1), (NSRange{5, 1}));
    EXPECT_EQ(part(text, match->rangeAt(1)), "1");
    EXPECT_EQ(part(text, NSRange{0, 3}), "😀é");
}

TEST(NSRegularExpressionTests, GroupOutsideTheMatchHasNoRange)
{
    auto expression = NSRegularExpression::create("(a)|(b)");
    ASSERT_TRUE(expression);
    const auto match = expression->firstMatch("b");
    ASSERT_TRUE(match);
    // Group 1 took no part in matching b, so it has the not-found range and cuts to nullopt.
    EXPECT_EQ(match->rangeAt(1), (NSRange{NSNotFound, 0}));
    EXPECT_EQ(match->rangeAt(2), (NSRange{0, 1}));
    EXPECT_EQ(part("b", match->rangeAt(1)), std::nullopt);
}

TEST(NSRegularExpressionTests, BadPatternIsAnError)
{
    auto expression = NSRegularExpression::create("([a-z]");
    ASSERT_FALSE(expression);
    // A pattern that does not compile yields an error whose domain and code are checked, and whose
    // description quotes the bad pattern.
    EXPECT_EQ(expression.error().domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(expression.error().code(), 2048);
    EXPECT_NE(expression.error().localizedDescription().find("([a-z]"), std::string::npos);
}

TEST(NSRegularExpressionTests, EmptyMatchesAdvance)
{
    auto expression = NSRegularExpression::create("x*");
    ASSERT_TRUE(expression);
    const auto matches = expression->matches("ab");
    // x* matches empty at 0, 1 and 2; each empty match must step on by one unit, or the search
    // would repeat at the same place.
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[2].range(), (NSRange{2, 0}));
}

TEST(NSRegularExpressionTests, SearchStaysInTheRange)
{
    auto expression = NSRegularExpression::create(R"([a-z]\d)");
    ASSERT_TRUE(expression);
    const auto inside = expression->matches("a1b2c3", NSRange{2, 2});
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].range(), (NSRange{2, 2}));
    // {3, 100} is clipped to units 3 to 6, that is "2c3", where only c3 fits.
    EXPECT_EQ(expression->matches("a1b2c3", NSRange{3, 100}).size(), 1u); // cut at the end
    // A range that starts after the text's 6 units yields no matches.
    EXPECT_TRUE(expression->matches("a1b2c3", NSRange{7, 1}).empty());
}

TEST(NSRegularExpressionTests, OptionsAndDialect)
{
    auto insensitive = NSRegularExpression::create("abc", NSRegularExpression::caseInsensitive);
    ASSERT_TRUE(insensitive);
    EXPECT_EQ(insensitive->matches("xABCx").size(), 1u);
    // ICU's dialect: Unicode properties and possessive quantifiers.
    auto letters = NSRegularExpression::create(R"(\p{L}++)");
    ASSERT_TRUE(letters);
    // \p{L} covers ü and ß, so the letter runs are über and straße, and 12 is skipped.
    const auto words = letters->matches("über 12 straße");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(part("über 12 straße", words[1].range()), "straße");
}

TEST(NSRegularExpressionTests, OneExpressionSearchedFromManyThreads)
{
    auto expression = NSRegularExpression::create(R"((\d+))");
    ASSERT_TRUE(expression);
    std::vector<std::size_t> counts(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < counts.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 200; ++round)
                counts[i] += expression->matches("1 22 333 4444").size();
        });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t count : counts)
        EXPECT_EQ(count, 800u);
}

TEST(NSRegularExpressionTests, SubstringOutsideTheTextIsNone)
{
    // abc has 3 units. {2,2} runs to 4, past the end, so it gives none; {3,0} is the empty range
    // at the end and gives an empty string.
    EXPECT_EQ(part("abc", NSRange{2, 2}), std::nullopt);
    EXPECT_EQ(part("abc", NSRange{3, 0}), "");
    // Half of a surrogate pair reads as the replacement character.
    EXPECT_EQ(part("😀", NSRange{0, 1}), "\uFFFD");
}
