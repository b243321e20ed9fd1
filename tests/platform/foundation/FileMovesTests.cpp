/*
 * Checks two file-moving helpers against a temporary folder: a rename that refuses to replace an
 * existing name, and the setting aside of a damaged file together with its companion files under a
 * name stamped from the installed clock. Each test builds its own files and then checks the
 * contents at both the old and the new names.
 */
#include "platform/foundation/FileMoves.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/foundation/Clock.h"
#include "support/TempHome.h"

using namespace foundation;
using testing_support::readFile;
using testing_support::writeFile;
namespace fs = std::filesystem;

TEST(FileMovesTests, ARenameNeverReplacesWhatIsAtTheNewName)
{
    auto folder = testing_support::makeTempDir();
    writeFile(folder / "a", "first");
    writeFile(folder / "b", "second");
    // Cleared first, so that an EEXIST left over from an earlier call cannot make the check below
    // pass.
    errno = 0;
    EXPECT_EQ(renameWithoutReplacing((folder / "a").c_str(), (folder / "b").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(folder / "a"), "first");
    EXPECT_EQ(readFile(folder / "b"), "second");

    ASSERT_EQ(renameWithoutReplacing((folder / "a").c_str(), (folder / "c").c_str()), 0);
    EXPECT_FALSE(fs::exists(folder / "a"));
    EXPECT_EQ(readFile(folder / "c"), "first");
}

// A set-aside name counts as taken when any of its companions' names is: the damaged file and its
// companions stay together, and nothing set aside earlier is replaced.
TEST(FileMovesTests, ADamagedFileGoesAsideWithItsCompanionsUnderTheFirstFreeName)
{
    // The manual clock fixes the stamp in the aside name; its quarter second does not appear
    // there, because the stamp is in whole seconds.
    Clock::install(std::make_shared<ManualClock>(Date {1'800'000'000.25}));
    auto folder = testing_support::makeTempDir();
    const fs::path file = folder / "store.sqlite";
    const std::string stamp = "store.sqlite.corrupt-20270115T080000Z";
    // Only a companion holds the plain stamp name, yet that is enough to make it taken, so the
    // file goes to stamp plus "-1"; the absent "-shm" companion is not created there.
    writeFile(folder / (stamp + "-wal"), "earlier wal");
    writeFile(file, "damaged");
    writeFile(file.string() + "-wal", "its wal");

    auto aside = setAsideDamagedFile(file, {"-wal", "-shm"});
    ASSERT_TRUE(aside) << aside.error();
    EXPECT_EQ(*aside, folder / (stamp + "-1"));
    EXPECT_EQ(readFile(*aside), "damaged");
    EXPECT_EQ(readFile(aside->string() + "-wal"), "its wal");
    EXPECT_FALSE(fs::exists(aside->string() + "-shm"));
    EXPECT_EQ(readFile(folder / (stamp + "-wal")), "earlier wal");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
}
