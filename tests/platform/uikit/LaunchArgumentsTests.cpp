/*
 * Table-driven test of LaunchArguments::parse. Each row gives raw arguments and either the URLs,
 * action and screenshot path they should yield or the exact error text. After "--", every word
 * must be a URL, even one that looks like an option. "--help" is checked on its own after the
 * table.
 */
#include <gtest/gtest.h>

#include "platform/uikit/LaunchArguments.h"

using uikit::LaunchArguments;

TEST(LaunchArgumentsTests, ReadsURLsTheActionAndTheScreenshotOrSaysWhatIsWrong)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> urls;
        std::optional<std::string> action;
        std::optional<std::string> screenshot;
        std::string error; // empty when the arguments are good
    };
    // An empty word after a URL is rejected as a non-URL, and an empty option value counts as
    // missing. --action excludes URLs, but --screenshot may be given with them.
    const Case cases[] = {
        {{}, {}, {}, {}, ""},
        {{"bivista://record", "bivista://x"}, {"bivista://record", "bivista://x"}, {}, {}, ""},
        {{"--action", "recordVideo"}, {}, "recordVideo", {}, ""},
        {{"--screenshot", "/tmp/s.png", "bivista://a"}, {"bivista://a"}, {}, "/tmp/s.png", ""},
        {{"--", "bivista://--action"}, {"bivista://--action"}, {}, {}, ""},
        {{"--", "--action"}, {}, {}, {}, "\"--action\" is not a URL (such as bivista://record)"},
        {{"record"}, {}, {}, {}, "\"record\" is not a URL (such as bivista://record)"},
        {{"bivista://record", ""}, {}, {}, {}, "\"\" is not a URL (such as bivista://record)"},
        {{"--action"}, {}, {}, {}, "--action needs a value"},
        {{"--action", ""}, {}, {}, {}, "--action needs a value"},
        {{"--action", "a", "--action", "b"}, {}, {}, {}, "--action may be given once"},
        {{"--action", "a", "bivista://x"}, {}, {}, {}, "--action and URLs cannot be given together"},
        {{"-platform", "offscreen"}, {}, {}, {}, "unknown option -platform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        auto parsed = LaunchArguments::parse(c.arguments);
        if (!c.error.empty()) {
            // A failing ASSERT returns from the whole test, so error() is never read from a result
            // holding a value, and the remaining rows are skipped.
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), c.error);
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->urls, c.urls);
        EXPECT_EQ(parsed->action, c.action);
        // The table keeps the screenshot as a string, so it is lifted into an optional path to
        // compare with the parsed field.
        EXPECT_EQ(parsed->screenshot, c.screenshot ? std::optional<std::filesystem::path>(*c.screenshot) : std::nullopt);
    }
    EXPECT_TRUE(LaunchArguments::parse({"--help"})->help);
}
