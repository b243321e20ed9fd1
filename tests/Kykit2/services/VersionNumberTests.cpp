/*
 * Table-driven checks of VersionNumber::fromString and its ordering. Parts that are missing count
 * as zero, and the first unreadable part stops the parse and leaves the later parts at zero. Parts
 * after the third are dropped and signs are accepted. An empty text, a text whose first part is
 * not a number, a leading space or an overflowing number gives nullopt.
 */
#include <gtest/gtest.h>

#include "Kykit2/services/VersionNumber.h"

using kykit::VersionNumber;

TEST(VersionNumberTests, Parsing)
{
    struct Case {
        const char* text;
        std::optional<VersionNumber> expected;
    };
    // For example, "15.x.1" gives 15.0.0: the x stops the parse, so the 1 after it is never read.
    const Case cases[] = {
        {"14", VersionNumber{14, 0, 0}},
        {"15.4", VersionNumber{15, 4, 0}},
        {"15.4.1", VersionNumber{15, 4, 1}},
        {"15.x.1", VersionNumber{15, 0, 0}},
        {"15..1", VersionNumber{15, 0, 0}},
        {"15.4.x", VersionNumber{15, 4, 0}},
        {"15.4.", VersionNumber{15, 4, 0}},
        {"1.2.3.4", VersionNumber{1, 2, 3}},
        {"+3.-1", VersionNumber{3, -1, 0}},
        {"17.0", VersionNumber{17, 0, 0}},
        {"", std::nullopt},
        {"beta", std::nullopt},
        {".1", std::nullopt},
        {" 1.2", std::nullopt},
        {"99999999999999999999.1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VersionNumber::fromString(c.text), c.expected);
    }
}

TEST(VersionNumberTests, OrderingComparesMajorThenMinorThenPatch)
{
    // The result is dereferenced without a check, so every literal passed to v must parse.
    auto v = [](const char* text) { return *VersionNumber::fromString(text); };
    // Parts compare as numbers, not as text, so a minor of 4 is below a minor of 10.
    EXPECT_LT(v("15.4.1"), v("15.10"));
    EXPECT_LT(v("15.10"), v("16.0"));
    EXPECT_LT(v("14"), v("14.5"));
    EXPECT_LT(v("1.9.9"), v("2"));
    // The missing patch counts as zero, so "15.4" and "15.4.0" are equal.
    EXPECT_EQ(v("15.4"), v("15.4.0"));
    EXPECT_FALSE(v("15.4") < v("15.4.0"));
    EXPECT_FALSE(v("16.0") < v("15.10"));
    EXPECT_NE(v("15.4.1"), v("15.4.2"));
}
