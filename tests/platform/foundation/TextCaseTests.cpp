#include <gtest/gtest.h>

#include "platform/foundation/TextCase.h"

// The root locale's full mappings, whatever language the process runs in: letters that grow,
// the Turkish dotless and dotted i left to Unicode's general rule, and bytes that are not UTF-8.
TEST(TextCaseTests, UppercasesByTheRootLocalesFullMappings)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"about", "ABOUT"},
        {"stra\u00dfe", "STRASSE"},
        {"\ufb01n", "FIN"},
        {"caf\u00e9 \u00e0 la cr\u00e8me", "CAF\u00c9 \u00c0 LA CR\u00c8ME"},
        {"istanbul", "ISTANBUL"},
        {"\u0131", "I"},
        {"\u0432\u0438\u0434\u0435\u043e", "\u0412\u0418\u0414\u0415\u041e"},
        {"\u1f00\u03b9", "\u1f08\u0399"},
        {"12:30 \u2014 ok!", "12:30 \u2014 OK!"},
        {"a\xff" "b", "A\ufffd" "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(foundation::uppercased(c.text), c.expected);
    }
}
