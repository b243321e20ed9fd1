/*
 * Tests Pusher. It registers a "urlMessage" category with two actions, makes itself the
 * notification center's delegate, asks for authorisation and registers for remote notifications.
 * When a notification is answered, it opens the payload's "url" only for a tap or "Find out more"
 * on an https link that has a host. The fixture installs a recording notification center, a
 * recording URL opener and a log capture before building the Pusher, and undoes them in reverse
 * order in TearDown. KyNotification's authorisation answers and the notification helper builders
 * are tested at the end of the file.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

#include "Kykit2/services/KyNotification.h"
#include "Kykit2/services/Pusher.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/URLOpener.h"
#include "support/LogCapture.h"
#include "support/RecordingURLOpener.h"
#include "support/RecordingUserNotificationCenter.h"

using namespace kykit;
using namespace services;
using foundation::PropertyList;
using testing_support::RecordingURLOpener;
using testing_support::RecordingUserNotificationCenter;

namespace {

class PusherTests : public testing::Test {
protected:
    void SetUp() override
    {
        // The recording center is made current before the Pusher exists, so registration talks to
        // it.
        UNUserNotificationCenter::setCurrent(center);
        opener.install();
        capture = testing_support::LogCapture::install();
        pusher = std::make_shared<Pusher>();
        // Registering in SetUp means every test starts with exactly one registration already
        // recorded.
        pusher->registerForNotifications();
    }
    void TearDown() override
    {
        // Undone in reverse order of installation.
        capture->uninstall();
        opener.uninstall();
        UNUserNotificationCenter::setCurrent(nullptr);
    }
    // The category defaults to Pusher's own, so only tests of other categories pass one.
    UNNotificationResponse response(std::optional<PropertyList> url, std::string action, std::string category = Pusher::kCategoryIdentifier)
    {
        UNNotificationResponse r;
        r.notification.request.content.categoryIdentifier = std::move(category);
        // nullopt leaves "url" out of userInfo entirely, which is how a missing URL is tested.
        if (url)
            r.notification.request.content.userInfo["url"] = *url;
        // The aps dictionary always carries the urlMessage category, even when the response's
        // categoryIdentifier differs.
        r.notification.request.content.userInfo["aps"] = foundation::Dictionary{{"category", PropertyList("urlMessage")}};
        r.actionIdentifier = std::move(action);
        return r;
    }
    std::shared_ptr<RecordingUserNotificationCenter> center = std::make_shared<RecordingUserNotificationCenter>();
    RecordingURLOpener opener;
    std::shared_ptr<testing_support::LogCapture> capture;
    std::shared_ptr<Pusher> pusher;
};

} // namespace

TEST_F(PusherTests, RegistersTheCategoryAndItself)
{
    auto categories = center->notificationCategories();
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories[0].identifier, "urlMessage");
    ASSERT_EQ(categories[0].actions.size(), 2u);
    EXPECT_EQ(categories[0].actions[0].identifier, "findOutMore");
    EXPECT_EQ(categories[0].actions[0].title, "Find out more");
    EXPECT_EQ(categories[0].actions[1].identifier, "notInterested");
    EXPECT_EQ(categories[0].options, UNNotificationCategoryOption::customDismissAction);
    EXPECT_EQ(center->delegate(), pusher);
    // One authorisation request was made during SetUp, with the options value 71.
    EXPECT_EQ(center->authorizationRequests(), std::vector<UNAuthorizationOptions>{71});
    // Registration for remote notifications happens even when authorisation is refused.
    const auto registrations = [&] {
        // Counts the log messages starting with the registration text, so other log lines do not
        // affect the count.
        const auto messages = capture->messages();
        return std::count_if(messages.begin(), messages.end(),
            [](const std::string& m) { return m.starts_with("Registered for remote notifications"); });
    };
    EXPECT_EQ(registrations(), 1);
    // The next authorisation answer is a refusal with an error.
    center->setAuthorizationAnswer(false, foundation::NSError::withDescription("UNErrorDomain", 1, "refused"));
    pusher->registerForNotifications();
    // The refused answer still leads to a second registration message.
    EXPECT_EQ(registrations(), 2);
    EXPECT_EQ(center->authorizationRequests().size(), 2u);
    // Registering again replaces the category set rather than adding to it, so there is still one
    // category.
    EXPECT_EQ(center->notificationCategories().size(), 1u);
}

TEST_F(PusherTests, ResponseTable)
{
    const std::string https = "https://example.com/news?id=4";
    struct Case {
        const char* what;
        std::optional<PropertyList> url;
        std::string action;
        bool opens;
    } cases[] = {
        {"tap, https", PropertyList(https), UNNotificationDefaultActionIdentifier, true},
        {"find out more, https", PropertyList(https), "findOutMore", true},
        {"find out more, upper-case scheme", PropertyList("HTTPS://example.com/"), "findOutMore", true},
        {"not interested, https", PropertyList(https), "notInterested", false},
        {"dismissal, https", PropertyList(https), UNNotificationDismissActionIdentifier, false},
        {"unknown action, https", PropertyList(https), "other", false},
        {"tap, http", PropertyList("http://example.com/"), UNNotificationDefaultActionIdentifier, false},
        {"tap, own scheme", PropertyList("bivista://record"), UNNotificationDefaultActionIdentifier, false},
        {"tap, file", PropertyList("file:///etc/passwd"), UNNotificationDefaultActionIdentifier, false},
        {"tap, javascript", PropertyList("javascript:alert(1)"), UNNotificationDefaultActionIdentifier, false},
        {"tap, https without host", PropertyList("https:///path"), UNNotificationDefaultActionIdentifier, false},
        {"tap, missing", std::nullopt, UNNotificationDefaultActionIdentifier, false},
        {"tap, a number", PropertyList(42), UNNotificationDefaultActionIdentifier, false},
        {"tap, malformed", PropertyList("https://exa mple.com/%"), UNNotificationDefaultActionIdentifier, false},
        {"tap, empty", PropertyList(""), UNNotificationDefaultActionIdentifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened URLs accumulate across cases, so each case compares with the count taken before
        // it.
        auto before = opener.opened().size();
        // Clearing the capture makes the console-line check below count only this response.
        capture->clear();
        bool completed = false;
        // The completion handler must be called in every case, whether or not anything is opened.
        center->respond(response(c.url, c.action), [&] { completed = true; });
        EXPECT_TRUE(completed);
        EXPECT_EQ(opener.opened().size(), before + (c.opens ? 1 : 0));
        if (c.opens) {
            // The URL is opened as the exact text from the payload, including an upper-case
            // scheme, which is accepted.
            EXPECT_EQ(opener.opened().back(), c.url->text() ? *c.url->text() : "");
        }
        // The payload is printed first, whatever follows (a dismissal reaches the delegate because
        // the category asks for dismissals).
        EXPECT_EQ(capture->consoleLines().size(), 1u);
    }
}

TEST_F(PusherTests, DismissalOfAnotherCategoryNeverReachesTheDelegate)
{
    bool completed = false;
    // A dismissal in another category is not passed to Pusher, yet the completion still runs.
    center->respond(response(PropertyList("https://example.com/"), UNNotificationDismissActionIdentifier, "other"), [&] { completed = true; });
    EXPECT_TRUE(completed);
    // No console line shows the payload was never printed.
    EXPECT_TRUE(capture->consoleLines().empty());
}

TEST_F(PusherTests, ForegroundPresentationFollowsTheSystemVersion)
{
    UNNotification notification;
    notification.request.content.categoryIdentifier = "urlMessage";
    ::setenv("BIVISTA_SYSTEMVERSION", "14.0", 1);
    center->deliver(notification);
    ::setenv("BIVISTA_SYSTEMVERSION", "13.7", 1);
    center->deliver(notification);
    ::unsetenv("BIVISTA_SYSTEMVERSION");
    // 19 (banner, sound, badge) is shown; 3 (sound and badge only) shows no banner.
    ASSERT_EQ(center->shown().size(), 1u);
    // Of the two deliveries, only the one under 14.0 was shown.
    EXPECT_EQ(center->shown()[0].options, 19u);
}

TEST(KyNotificationTests, AnswersAndErrorsArePassedOn)
{
    auto center = std::make_shared<RecordingUserNotificationCenter>();
    UNUserNotificationCenter::setCurrent(center);
    auto notification = KyNotification::shared();
    // The center's default answer is a grant, so the future resolves to true.
    EXPECT_EQ(notification->requestAuthorization().get(), KyNotification::Result(true));
    center->setAuthorizationAnswer(false);
    std::optional<KyNotification::Result> answer;
    // The callback form sends only the alert option, which is recorded as 4.
    notification->requestAuthorization(UNAuthorizationOption::alert, [&](KyNotification::Result r) { answer = r; });
    EXPECT_EQ(answer, KyNotification::Result(false));
    auto error = foundation::NSError::withDescription("UNErrorDomain", 1, "not allowed");
    center->setAuthorizationAnswer(true, error);
    // An error wins over a true answer: the result holds the error, not a grant.
    auto failed = notification->requestAuthorization().get();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), error);
    // The requests are recorded in order: the default options 71, then 4, then the default again.
    EXPECT_EQ(center->authorizationRequests(), (std::vector<UNAuthorizationOptions>{71, 4, 71}));
    // The current center is reset, since this test has no fixture to do it.
    UNUserNotificationCenter::setCurrent(nullptr);
}

TEST(KyNotificationTests, HelpersBuildFromIdentifierValues)
{
    // Id shows that the helpers accept any type with an identifier() method returning text.
    struct Id {
        std::string raw;
        std::string identifier() const { return raw; }
    };
    auto action = makeNotificationAction(Id{"open"}, "Open");
    auto category = makeNotificationCategory(Id{"cat"}, {action}, {}, UNNotificationCategoryOption::customDismissAction);
    EXPECT_EQ(category.identifier, "cat");
    EXPECT_EQ(category.actions, std::vector<UNNotificationAction>{action});
    auto first = makeNotificationRequest({});
    auto second = makeNotificationRequest({});
    // Each request gets a 36-character identifier that differs between calls.
    EXPECT_EQ(first.identifier.size(), 36u);
    EXPECT_NE(first.identifier, second.identifier);
}
