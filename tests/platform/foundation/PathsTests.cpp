#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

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

// The private folders (temporary movies, the photo library) are made and used only where no other
// user can swap them: a cache folder linked into a world-writable folder used to get our
// temporary folder inside it. Links into our own folders still work.
TEST(PathsTests, OwnedFoldersAreRefusedWhereOtherUsersCouldSwapThem)
{
    namespace fs = std::filesystem;
    const fs::path root = testing_support::makeTempDir("owned");
    fs::create_directories(root / "open");
    fs::permissions(root / "open", fs::perms::all); // 0777, no sticky bit
    fs::create_directories(root / "sticky");
    fs::permissions(root / "sticky", fs::perms::all | fs::perms::sticky_bit);
    fs::create_directories(root / "mine");
    fs::create_directories(root / "shared");
    fs::permissions(root / "shared", fs::perms::owner_all | fs::perms::group_all);
    fs::create_directories(root / "home");
    fs::create_directory_symlink(root / "open", root / "home" / "cache-in-open");
    fs::create_directory_symlink(root / "mine", root / "home" / "cache-in-mine");
    fs::create_directory_symlink(root / "sticky", root / "home" / "cache-in-sticky");

    struct Case {
        fs::path dir;
        bool accepted;
        const char* named; // the folder the refusal names
    } cases[] = {
        {root / "home" / "cache-in-open" / "app" / "tmp", false, "open"},
        {root / "open" / "app", false, "open"},
        {root / "shared", false, "shared"},
        {root / "home" / "cache-in-mine" / "app" / "tmp", true, ""},
        {root / "home" / "cache-in-sticky" / "app" / "tmp", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir.string());
        auto made = Paths::ensureOwnedDirectory(c.dir);
        if (c.accepted) {
            ASSERT_TRUE(made) << made.error().localizedDescription();
            EXPECT_TRUE(fs::is_directory(c.dir));
            continue;
        }
        ASSERT_FALSE(made);
        EXPECT_NE(made.error().localizedDescription().find((root / c.named).string()), std::string::npos)
            << made.error().localizedDescription();
    }
    // Refused before anything was made in the open folder.
    EXPECT_FALSE(fs::exists(root / "open" / "app"));

    // A folder above that belongs to someone else (only root can give one away).
    if (::geteuid() == 0) {
        fs::create_directories(root / "theirs");
        ASSERT_EQ(::chown((root / "theirs").c_str(), 65534, 65534), 0);
        auto made = Paths::ensureOwnedDirectory(root / "theirs" / "app");
        ASSERT_FALSE(made);
        EXPECT_NE(made.error().localizedDescription().find("belongs to another user"), std::string::npos);
    }
}
