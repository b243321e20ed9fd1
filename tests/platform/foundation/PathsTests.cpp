#include <gtest/gtest.h>

#include "platform/foundation/Paths.h"
#include "support/TempHome.h"

using foundation::Paths;

TEST(PathsTests, BivistaHomeRootsEveryFolder)
{
    auto home = testing_support::testHome();
    for (auto dir : {Paths::configHome(), Paths::cacheHome(), Paths::stateHome(), Paths::picturesDir(), Paths::videosDir()}) {
        SCOPED_TRACE(dir.string());
        EXPECT_EQ(dir.string().rfind(home.string(), 0), 0u);
    }
    EXPECT_EQ(Paths::preferencesFolder("group.com.vantrel.apps"), Paths::configHome() / "group.com.vantrel.apps");
}

TEST(PathsTests, EnsureDirectoryCreatesPrivateParents)
{
    auto dir = testing_support::testHome() / "a" / "b" / "c";
    ASSERT_TRUE(Paths::ensureDirectory(dir));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    auto perms = std::filesystem::status(dir).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}
