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
    const Case cases[] = {{"2", 2.0}, {"1.5", 1.5}, {"0", 3.0}, {"-2", 3.0}, {"many", 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("BIVISTA_SCREENSCALE", c.value, 1);
        EXPECT_EQ(UIScreen::main().scale(), c.expected);
    }
    unsetenv("BIVISTA_SCREENSCALE");
}
