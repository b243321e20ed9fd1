/*
 * Checks how messageui::canSendMail decides whether mail can be sent. An environment setting that
 * holds a recognised boolean overrides the desktop. Any other value, or no setting, leaves the
 * answer to whether a desktop entry handling mailto links is installed. The Desktop helper gives
 * each test an environment with no handler, and the tests call canSendMail again after installing
 * one, so the answer is looked up on every call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/messageui/MailAvailability.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

namespace {

// A desktop of the test's own: no system folders, a user data folder under the test's home.
struct Desktop {
    // Pointing both system search paths at new empty folders keeps any system-wide handler out of
    // sight. Clearing the setting leaves the decision to the desktop unless a test sets it.
    Desktop()
    {
        ::setenv("XDG_DATA_DIRS", testing_support::makeTempDir("sysdata").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", testing_support::makeTempDir("sysconfig").c_str(), 1);
        ::unsetenv("BIVISTA_CANSENDMAIL");
        // This removes any entry that an earlier test in the same home installed; remove_all
        // simply returns 0 when the folder is absent.
        std::filesystem::remove_all(foundation::Paths::home() / ".local/share/applications");
    }
    void installMailProgram() const
    {
        // The MimeType line registers the entry for the mailto scheme, which is what turns the
        // desktop's answer to yes in these tests.
        testing_support::writeFile(foundation::Paths::home() / ".local/share/applications/mail.desktop",
            "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\nMimeType=x-scheme-handler/mailto;\n");
    }
};

} // namespace

TEST(MailAvailabilityTests, WithoutTheSettingAMailtoHandlerDecides)
{
    Desktop desktop;
    EXPECT_FALSE(messageui::canSendMail());
    desktop.installMailProgram();
    EXPECT_TRUE(messageui::canSendMail()) << "a program installed meanwhile counts";
}

TEST(MailAvailabilityTests, TheSettingOverridesTheDesktop)
{
    Desktop desktop;
    // Each yes spelling must win over a desktop without a handler, and each no spelling over one
    // with a handler, so every value is checked against the opposite desktop.
    for (const char* yes : {"true", "yes", "1", "on"}) {
        ::setenv("BIVISTA_CANSENDMAIL", yes, 1);
        EXPECT_TRUE(messageui::canSendMail()) << yes;
    }
    desktop.installMailProgram();
    for (const char* no : {"false", "no", "0", "off"}) {
        ::setenv("BIVISTA_CANSENDMAIL", no, 1);
        EXPECT_FALSE(messageui::canSendMail()) << no;
    }
}

TEST(MailAvailabilityTests, ASettingThatIsNoBooleanIsLoggedAndTheDesktopDecides)
{
    Desktop desktop;
    auto capture = testing_support::LogCapture::install();
    ::setenv("BIVISTA_CANSENDMAIL", "maybe", 1);
    EXPECT_FALSE(messageui::canSendMail());
    desktop.installMailProgram();
    EXPECT_TRUE(messageui::canSendMail());
    // After two calls with the same bad value there is exactly one record, so the value is
    // reported once rather than at every call.
    ASSERT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(capture->records()[0].category, "Platform");
    capture->uninstall();
}
