/*
 * Checks how the main screen's scale is chosen. A BIVISTA_SCREENSCALE setting wins when it reads
 * as a positive number, and gives 3 when it is unusable. Without the setting, a window scale given
 * to the screen counts, and 0 there means 3 again.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/uikit/UIScreen.h"

using uikit::UIScreen;

TEST(UIScreenTests, ScaleComesFromThePlatformSettingWithDefaultThree)
{
    unsetenv("BIVISTA_SCREENSCALE");
    EXPECT_EQ(UIScreen::main().scale(), 3.0);
    struct Case {
        const char* value;
        double expected;
    };
    // Zero, negative and non-numeric values all fall back to 3 rather than being used as a scale.
    const Case cases[] = {{"2", 2.0}, {"1.5", 1.5}, {"0", 3.0}, {"-2", 3.0}, {"many", 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("BIVISTA_SCREENSCALE", c.value, 1);
        EXPECT_EQ(UIScreen::main().scale(), c.expected);
    }
    unsetenv("BIVISTA_SCREENSCALE");
}

TEST(UIScreenTests, TheWindowsScaleCountsUnlessTheSettingIsGiven)
{
    unsetenv("BIVISTA_SCREENSCALE");
    UIScreen::main().setWindowScale(1.25);
    EXPECT_EQ(UIScreen::main().scale(), 1.25) << "the window's device pixel ratio";
    setenv("BIVISTA_SCREENSCALE", "2", 1);
    EXPECT_EQ(UIScreen::main().scale(), 2.0) << "a given setting wins";
    setenv("BIVISTA_SCREENSCALE", "-1", 1);
    EXPECT_EQ(UIScreen::main().scale(), 3.0) << "a given setting that is unusable gives the default, not the window's";
    unsetenv("BIVISTA_SCREENSCALE");
    // The screen is shared by the whole process, so the window scale goes back to 0 here and the
    // variable is unset, leaving the default of 3 for later tests.
    UIScreen::main().setWindowScale(0);
    EXPECT_EQ(UIScreen::main().scale(), 3.0);
}
