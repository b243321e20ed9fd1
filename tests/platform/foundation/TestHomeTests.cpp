// The test main gives every test process a home of its own; a death test's child, which GoogleTest
// starts from the test binary again, works in its parent's.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "support/TempHome.h"

namespace fs = std::filesystem;

TEST(TestHomeTests, ADeathTestChildWorksInItsParentsHomeAndLeavesItAtExit)
{
    const fs::path home = testing_support::testHome();
    EXPECT_EXIT(
        {
            testing_support::writeFile(testing_support::testHome() / "from-the-child", "written");
            // A normal exit runs the child's exit handlers, which must leave the parent's home.
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(testing_support::readFile(home / "from-the-child"), "written");
}
