/*
 * Checks UIDevice::current(). systemVersion defaults to "17.0", platform.json in the preferences
 * folder can set it, and the BIVISTA_SYSTEMVERSION environment variable wins over the file.
 * unameMachine matches uname's machine field.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/utsname.h>

#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/uikit/UIDevice.h"
#include "support/TempHome.h"

using uikit::UIDevice;

TEST(UIDeviceTests, SystemVersionDefaultsTo17)
{
    // The variable lives for the whole process, and a later test sets it, so it is cleared first.
    unsetenv("BIVISTA_SYSTEMVERSION");
    EXPECT_EQ(UIDevice::current().systemVersion(), "17.0");
}

TEST(UIDeviceTests, SystemVersionComesFromThePlatformSettings)
{
    unsetenv("BIVISTA_SYSTEMVERSION");
    auto folder = foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier);
    ASSERT_TRUE(foundation::Paths::ensureDirectory(folder));
    testing_support::writeFile(folder / "platform.json", R"({"systemVersion": "14.5"})");
    // Reloading makes the newly written file take effect.
    foundation::PlatformSettings::reloadForTesting();
    EXPECT_EQ(UIDevice::current().systemVersion(), "14.5");

    setenv("BIVISTA_SYSTEMVERSION", "13.7", 1);
    // The environment variable outranks platform.json, and it stays set after this test.
    EXPECT_EQ(UIDevice::current().systemVersion(), "13.7");
}

TEST(UIDeviceTests, MachineIsTheKernelsMachineField)
{
    utsname info{};
    ASSERT_EQ(uname(&info), 0);
    auto machine = UIDevice::current().unameMachine();
    ASSERT_TRUE(machine.has_value());
    EXPECT_FALSE(machine->empty());
    EXPECT_EQ(*machine, info.machine);
}
