/*
 * Checks the regex helpers against a table of text and pattern cases. regexCaptureGroups returns
 * the groups of every match, and firstRegexCaptureGroups returns those of the first match only.
 * captureGroups reads one match taken from NSRegularExpression. The cases cover text before and
 * between the matches that holds an emoji and other non-ASCII letters, so group bounds must not be
 * shifted by multi-byte characters. A pattern that fails to compile gives results rather than an
 * error.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Kykit2/services/RegexExtensions.h"

using Groups = std::vector<std::string>;
using AllGroups = std::vector<Groups>;

TEST(RegexExtensionsTests, CaptureGroupsOfEveryMatch)
{
    struct Case {
        std::string text;
        std::string pattern;
        AllGroups all;
        Groups first;
    };
    const Case cases[] = {
        {"a1b2", R"(([a-z])(\d))", {{"a", "1"}, {"b", "2"}}, {"a", "1"}},
        {"a1b2", R"(\d)", {{}, {}}, {}},                          // no groups: an empty list per match
        {"abc", R"((\d))", {}, {}},                               // no match
        {"😀 a1 ü b2", R"(([a-z])(\d))", {{"a", "1"}, {"b", "2"}}, {"a", "1"}},
        {"😀üü5", R"((ü+)(\d))", {{"üü", "5"}}, {"üü", "5"}},
        {"b", "(a)|(b)", {{"", "b"}}, {"", "b"}},                 // a group that took no part is empty
        {"key=value; k2=", R"((\w+)=(\w*))", {{"key", "value"}, {"k2", ""}}, {"key", "value"}},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message, since all the cases share one test body.
        SCOPED_TRACE(c.text + " / " + c.pattern);
        EXPECT_EQ(kykit::regexCaptureGroups(c.text, c.pattern), c.all);
        EXPECT_EQ(kykit::firstRegexCaptureGroups(c.text, c.pattern), c.first);
    }
}

TEST(RegexExtensionsTests, PatternThatDoesNotCompile)
{
    // A pattern that does not compile still gives one entry, an empty group list, not an empty
    // outer list.
    EXPECT_EQ(kykit::regexCaptureGroups("a1b2", "(["), AllGroups{Groups{}});
    EXPECT_EQ(kykit::firstRegexCaptureGroups("a1b2", "(["), Groups{});
}

TEST(RegexExtensionsTests, CaptureGroupsOfOneMatch)
{
    const std::string text = "🎬 take 12, scene 4";
    // The text starts with an emoji, so the match position must still point at "12" and "4".
    auto expression = foundation::NSRegularExpression::create(R"(take (\d+), scene (\d+))");
    ASSERT_TRUE(expression);
    auto match = expression->firstMatch(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(kykit::captureGroups(*match, text), (Groups{"12", "4"}));
}
