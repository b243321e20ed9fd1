/*
 * Checks that movieCreationDate gives std::nullopt both for a file whose bytes are not a movie and
 * for a path where no file exists.
 */
#include <gtest/gtest.h>

#include "platform/avfoundation/MovieCreationDate.h"
#include "tests/support/TempHome.h"

TEST(MovieCreationDateTests, AFileThatIsNoMovieHasNone)
{
    const auto folder = testing_support::makeTempDir("creation-date");
    testing_support::writeFile(folder / "notes.mov", "not a movie");
    EXPECT_EQ(avfoundation::movieCreationDate(folder / "notes.mov"), std::nullopt);
    EXPECT_EQ(avfoundation::movieCreationDate(folder / "missing.mov"), std::nullopt);
}
