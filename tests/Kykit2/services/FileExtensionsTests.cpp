#include <filesystem>
#include <gtest/gtest.h>

#include "Kykit2/services/FileExtensions.h"
#include "support/TempHome.h"

TEST(FileExtensionsTests, DirectoryExistsOnlyForDirectories)
{
    const auto dir = testing_support::makeTempDir("files");
    const auto file = dir / "plain.txt";
    testing_support::writeFile(file, "x");
    const auto link = dir / "link";
    std::filesystem::create_directory_symlink(dir, link);

    EXPECT_TRUE(kykit::directoryExists(dir));
    EXPECT_TRUE(kykit::directoryExists(link));
    EXPECT_FALSE(kykit::directoryExists(file));
    EXPECT_FALSE(kykit::directoryExists(dir / "missing"));
    EXPECT_FALSE(kykit::directoryExists(file / "below-a-file"));
}
