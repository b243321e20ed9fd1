/*
 * Pins UIColor's value semantics: the default, clear() and all-zero components are one transparent
 * black, and withWhite repeats its level across red, green and blue.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UIColor.h"

using uikit::UIColor;

TEST(UIColorTests, DefaultColorIsTransparentBlack)
{
    EXPECT_EQ(UIColor(), uikit::kDefaultColor);
    EXPECT_EQ(uikit::kDefaultColor, UIColor(0, 0, 0, 0));
    EXPECT_EQ(uikit::kDefaultColor, UIColor::clear());
}

TEST(UIColorTests, WhiteLevelGivesEqualComponents)
{
    EXPECT_EQ(UIColor::withWhite(0.25, 0.75), UIColor(0.25, 0.25, 0.25, 0.75));
    EXPECT_EQ(UIColor::gray(), UIColor(0.5, 0.5, 0.5, 1));
}
