/*
 * Tests photos::availableSpace, which returns the free bytes of a path's file system as an
 * optional. An injected function takes precedence over an environment figure, which in turn takes
 * precedence over the measurement.
 */
#include "platform/photos/AvailableSpace.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/statvfs.h>

#include "support/TempHome.h"

using namespace photos;

TEST(AvailableSpaceTests, MeasuresTheFileSystemOfThePath)
{
    auto home = testing_support::testHome();
    struct statvfs info{};
    ASSERT_EQ(::statvfs(home.c_str(), &info), 0);
    auto measured = availableSpace(home);
    ASSERT_TRUE(measured);
    double expected = double(info.f_bavail) * double(info.f_frsize);
    // The tolerance is 5% plus 64 << 20 = 67,108,864 bytes, since other processes may write
    // between the two readings.
    EXPECT_NEAR(double(*measured), expected, expected * 0.05 + (64 << 20)) << "others may write meanwhile";
    EXPECT_FALSE(availableSpace(home / "no" / "such" / "folder"));
}

TEST(AvailableSpaceTests, AnInjectedFigureReplacesTheMeasurement)
{
    setenv("BIVISTA_AVAILABLESPACE", "123456789", 1);
    EXPECT_EQ(availableSpace(testing_support::testHome()), 123456789u) << "the platform setting";
    std::filesystem::path asked;
    setAvailableSpaceForTesting([&](const std::filesystem::path& path) {
        asked = path;
        return std::optional<std::uint64_t>(42);
    });
    EXPECT_EQ(availableSpace("/some/folder"), 42u) << "the injected function wins";
    EXPECT_EQ(asked, "/some/folder");
    setAvailableSpaceForTesting({});
    unsetenv("BIVISTA_AVAILABLESPACE");
    // Once both the injection and the variable are cleared, a result other than 42 shows that real
    // measuring is back.
    EXPECT_NE(availableSpace(testing_support::testHome()), 42u);
}
