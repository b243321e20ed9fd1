#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/messageui/MailAvailability.h"
#include "support/TempHome.h"

namespace {

// A desktop of the test's own: no system folders, a user data folder under the test's home.
struct Desktop {
    Desktop()
    {
        ::setenv("XDG_DATA_DIRS", testing_support::makeTempDir("sysdata").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", testing_support::makeTempDir("sysconfig").c_str(), 1);
        ::unsetenv("BIVISTA_CANSENDMAIL");
    }
    void installMailProgram() const
    {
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
    ::setenv("BIVISTA_CANSENDMAIL", "true", 1);
    EXPECT_TRUE(messageui::canSendMail());
    desktop.installMailProgram();
    ::setenv("BIVISTA_CANSENDMAIL", "false", 1);
    EXPECT_FALSE(messageui::canSendMail());
}

TEST(MailAvailabilityTests, ASettingThatIsNoTruthValueIsLoggedAndTheDesktopDecides)
{
    Desktop desktop;
    desktop.installMailProgram();
    auto capture = foundation::LogCapture::install();
    ::setenv("BIVISTA_CANSENDMAIL", "maybe", 1);
    EXPECT_TRUE(messageui::canSendMail());
    ASSERT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(capture->records()[0].category, "Mail");
    capture->uninstall();
}
