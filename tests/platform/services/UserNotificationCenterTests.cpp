/*
 * Checks the notification centre through a recording centre and a recording delegate. Dismissals
 * reach the delegate only for categories that ask for them, and the delegate's presentation
 * options decide whether a delivered notification is shown. Authorisation answers come from
 * environment settings, and creating the D-Bus centre fails with a clear error when no session bus
 * can be found.
 */
#include <gtest/gtest.h>
#include <cstdlib>

#include "platform/services/DBusUserNotificationCenter.h"
#include "platform/services/UserNotificationCenter.h"
#include "support/TempHome.h"
#include "support/RecordingUserNotificationCenter.h"

using namespace services;
using testing_support::RecordingUserNotificationCenter;

namespace {

// Answers every willPresent with whatever its options field holds and records the action
// identifier of every response it receives, calling each completion at once.
class RecordingDelegate : public UNUserNotificationCenterDelegate {
public:
    void willPresent(UNUserNotificationCenter&, const UNNotification&, const std::function<void(UNNotificationPresentationOptions)>& completion) override
    {
        completion(options);
    }
    void didReceive(UNUserNotificationCenter&, const UNNotificationResponse& response, const std::function<void()>& completion) override
    {
        actions.push_back(response.actionIdentifier);
        completion();
    }
    // Banner unless a test sets other options before delivering.
    UNNotificationPresentationOptions options = UNNotificationPresentationOption::banner;
    std::vector<std::string> actions;
};

} // namespace

TEST(UserNotificationCenterTests, DismissalsReachTheDelegateOnlyWhenTheCategoryAsks)
{
    auto center = std::make_shared<RecordingUserNotificationCenter>();
    auto delegate = std::make_shared<RecordingDelegate>();
    center->setDelegate(delegate);
    // Only "reported" carries customDismissAction; "quiet" has no options at all.
    center->setNotificationCategories({{"reported", {}, {}, UNNotificationCategoryOption::customDismissAction}, {"quiet", {}, {}, 0}});
    UNNotification reported, quiet;
    reported.request.content.categoryIdentifier = "reported";
    quiet.request.content.categoryIdentifier = "quiet";
    // Of the three responses, the quiet dismissal is held back, so the delegate sees the reported
    // dismissal and then the quiet default action.
    center->respond({reported, UNNotificationDismissActionIdentifier});
    center->respond({quiet, UNNotificationDismissActionIdentifier});
    center->respond({quiet, UNNotificationDefaultActionIdentifier});
    EXPECT_EQ(delegate->actions, (std::vector<std::string>{UNNotificationDismissActionIdentifier, UNNotificationDefaultActionIdentifier}));
}

TEST(UserNotificationCenterTests, PresentationOptionsDecideWhetherItIsShown)
{
    auto center = std::make_shared<RecordingUserNotificationCenter>();
    auto delegate = std::make_shared<RecordingDelegate>();
    center->deliver({}); // no delegate: nothing shown
    center->setDelegate(delegate);
    delegate->options = UNNotificationPresentationOption::sound | UNNotificationPresentationOption::badge;
    // With sound and badge only.
    center->deliver({});
    delegate->options = UNNotificationPresentationOption::list;
    center->deliver({});
    // Of the two deliveries made while a delegate was set, exactly one is shown, and the one made
    // without a delegate adds nothing.
    EXPECT_EQ(center->shown().size(), 1u);
}

TEST(UserNotificationCenterTests, AuthorisationComesFromThePlatformSettings)
{
    auto center = std::make_shared<RecordingUserNotificationCenter>();
    std::optional<bool> granted;
    std::optional<foundation::NSError> failure;
    // Qualified so that the base class's requestAuthorization runs, which is the one that reads
    // the environment settings.
    auto ask = [&] { center->UNUserNotificationCenter::requestAuthorization(7, [&](bool g, const std::optional<foundation::NSError>& e) { granted = g; failure = e; }); };
    ask();
    // With neither setting present, authorisation is granted and no failure is given.
    EXPECT_EQ(granted, true);
    ::setenv("BIVISTA_NOTIFICATIONSAUTHORIZED", "false", 1);
    ask();
    EXPECT_EQ(granted, false);
    EXPECT_FALSE(failure);
    ::setenv("BIVISTA_NOTIFICATIONSAUTHORIZATIONERROR", "Notifications are off", 1);
    // With the error setting also present, the failure carries its text word for word.
    ask();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->localizedDescription(), "Notifications are off");
    ::unsetenv("BIVISTA_NOTIFICATIONSAUTHORIZED");
    ::unsetenv("BIVISTA_NOTIFICATIONSAUTHORIZATIONERROR");
}

// Clears the bus address and points XDG_RUNTIME_DIR at an empty folder, so no session bus can be
// found.
TEST(DBusUserNotificationCenterTests, WithoutASessionBusCreationFailsClearly)
{
    auto runtime = testing_support::makeTempDir("runtime");
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string savedAddress = address ? address : "";
    std::string savedXdg = xdg ? xdg : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto center = DBusUserNotificationCenter::create();
    // Both variables are restored before anything is checked, so that a failed ASSERT cannot leave
    // them changed for later tests.
    if (address)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
    if (xdg)
        ::setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(center);
    // The error's wording names the session bus, so a person can tell what is missing.
    EXPECT_NE(center.error().localizedDescription().find("session bus"), std::string::npos);
}
