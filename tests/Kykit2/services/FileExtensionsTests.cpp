/*
 * Checks directoryExists for paths and URLs. It is true for directories and symlinks to them, and
 * false for files, missing paths, paths below a file and non-file URLs.
 */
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
    // The symlink counts as a directory, so directoryExists follows links.
    EXPECT_TRUE(kykit::directoryExists(link));
    EXPECT_FALSE(kykit::directoryExists(file));
    EXPECT_FALSE(kykit::directoryExists(dir / "missing"));
    EXPECT_FALSE(kykit::directoryExists(file / "below-a-file"));
}

TEST(FileExtensionsTests, DirectoryExistsForFileURLs)
{
    const auto dir = testing_support::makeTempDir("url dir");
    testing_support::writeFile(dir / "plain.txt", "x");
    EXPECT_TRUE(kykit::directoryExists(foundation::URL::fileURL(dir)));
    EXPECT_FALSE(kykit::directoryExists(foundation::URL::fileURL(dir / "plain.txt")));
    // An https URL gives false even though its path looks like a folder name.
    EXPECT_FALSE(kykit::directoryExists(*foundation::URL::parse("https://example.com/tmp")));
}
