/*
 * Checks the store helper's link building, its rating-page opener and its rating bookkeeping.
 * SetUp installs a recording rating requester and a recording URL opener, and TearDown removes
 * them, so every prompt or opened link becomes a recorded entry the test can inspect. Rating state
 * lives in per-test user defaults from freshDefaults. Delayed prompts run only when a
 * ManualRunLoop is advanced by hand, so each test controls exactly when they fire.
 */
#include <gtest/gtest.h>

#include "Kykit2/services/AppStore.h"
#include "Kykit2/services/BundleExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/services/ReviewRequester.h"
#include "platform/services/URLOpener.h"
#include "support/RecordingURLOpener.h"
#include "support/RecordingReviewRequester.h"

using namespace kykit;

namespace {

class AppStoreTests : public testing::Test {
protected:
    void SetUp() override
    {
        services::ReviewRequester::install(requester);
        opener.install();
    }
    void TearDown() override
    {
        // Installing nullptr clears the shared requester, so a later test never receives prompts
        // through this fixture's recorder.
        services::ReviewRequester::install(nullptr);
        opener.uninstall();
    }
    std::shared_ptr<foundation::UserDefaults> freshDefaults()
    {
        // The defaults name includes the current test's name, so tests do not share rating state
        // through a common name.
        return foundation::UserDefaults::openForTesting("appstore-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    // Each recorded request carries the scene it was given and the date it fired, and the tests
    // check both.
    std::shared_ptr<testing_support::RecordingReviewRequester> requester = std::make_shared<testing_support::RecordingReviewRequester>();
    testing_support::RecordingURLOpener opener;
};

} // namespace

// A link is the host, then the path, then the at, pt and ct parameters in that fixed order. For
// example, id "123" with campaign "inapp-share" gives host +
// "/app/id123?at=AT&pt=PT&ct=inapp-share".
TEST_F(AppStoreTests, LinksCarryTokensAndCampaignInOrder)
{
    AppStore store("AT", "PT", "DEV9", freshDefaults());
    EXPECT_EQ(store.appLink("123", "inapp-share"), std::string(AppStore::kStoreHost) + "/app/id123?at=AT&pt=PT&ct=inapp-share");
    EXPECT_EQ(store.appURL("123", "settings-app-banner").absoluteString(),
        std::string(AppStore::kStoreHost) + "/app/id123?at=AT&pt=PT&ct=settings-app-banner");
    EXPECT_EQ(store.developerURL("ky-about").absoluteString(), std::string(AppStore::kStoreHost) + "/developer/idDEV9?at=AT&pt=PT&ct=ky-about");
    // rfind with position 0 matches only at the start, so this checks that the host begins with
    // the https scheme.
    EXPECT_EQ(std::string(AppStore::kStoreHost).rfind("https://", 0), 0u);
    // The text is never escaped or checked.
    EXPECT_EQ(store.appLink("1 2", "a&b"), std::string(AppStore::kStoreHost) + "/app/id1 2?at=AT&pt=PT&ct=a&b");
}

TEST_F(AppStoreTests, WriteReviewOpensTheReviewPageWithoutTokens)
{
    foundation::ManualRunLoop loop;
    std::optional<bool> answer;
    // writeReview is static and takes no tokens, so the link carries only the action parameter.
    // The answer reaches the callback asynchronously.
    AppStore::writeReview("123", [&](bool opened) { answer = opened; });
    // Without running the loop, neither the opened link nor the callback would be recorded yet.
    loop.runUntilIdle();
    ASSERT_EQ(opener.opened().size(), 1u);
    EXPECT_EQ(opener.opened()[0], std::string(AppStore::kStoreHost) + "/app/id123?action=write-review");
    EXPECT_EQ(answer, true);
    // The opener's answer is passed straight through to the callback, so false here must come back
    // as false.
    opener.setAnswer(false);
    AppStore::writeReview("123", [&](bool opened) { answer = opened; });
    loop.runUntilIdle();
    EXPECT_EQ(answer, false);
}

TEST_F(AppStoreTests, RequestIsRecordedAtOnceAndPromptedAfterTheDelay)
{
    foundation::ManualRunLoop loop;
    auto defaults = freshDefaults();
    AppStore store("AT", "PT", "DEV", defaults);
    EXPECT_TRUE(store.hasNeverRated());

    auto before = foundation::Date::now();
    // The version and date are stored at once, but the prompt is scheduled 1.0 second later on the
    // run loop.
    store.requestReview(std::nullopt, 1.0);
    EXPECT_FALSE(store.hasNeverRated());
    EXPECT_EQ(defaults->object(AppStore::kLastRatedVersionKey), foundation::PropertyList(version(*foundation::Bundle::main())));
    // This exact equality holds because time moves only as the manual loop advances. The stored
    // date is the instant read just before the call.
    EXPECT_EQ(defaults->object(AppStore::kLastRatedOnKey)->date(), before);
    EXPECT_EQ(store.lastRatedOn(), before);

    // After 0.999 seconds nothing has fired. The next 0.001 reaches the full 1.0-second delay, and
    // the prompt fires, dated exactly 1.0 after the request.
    loop.advance(0.999);
    EXPECT_TRUE(requester->requests().empty());
    loop.advance(0.001);
    ASSERT_EQ(requester->requests().size(), 1u);
    // A nullopt scene reaches the requester as an empty scene.
    EXPECT_FALSE(requester->requests()[0].scene);
    EXPECT_DOUBLE_EQ(requester->requests()[0].date.timeIntervalSince(before), 1.0);

    // Already rated: nothing more is asked.
    store.requestReviewIfNeverRated();
    loop.advance(5);
    EXPECT_EQ(requester->requests().size(), 1u);
}

TEST_F(AppStoreTests, ResetForgetsTheRatingAcrossLaunches)
{
    foundation::ManualRunLoop loop;
    auto defaults = freshDefaults();
    {
        AppStore store("AT", "PT", "DEV", defaults);
        store.requestReviewIfNeverRated();
        loop.advance(1.0);
        EXPECT_EQ(requester->requests().size(), 1u);
    }
    AppStore relaunched("AT", "PT", "DEV", defaults);
    EXPECT_FALSE(relaunched.hasNeverRated());
    // resetRating removes both the version key and the date key. A further store built on the same
    // defaults then also reports never rated.
    relaunched.resetRating();
    EXPECT_TRUE(relaunched.hasNeverRated());
    EXPECT_FALSE(defaults->object(AppStore::kLastRatedVersionKey));
    EXPECT_FALSE(defaults->object(AppStore::kLastRatedOnKey));
    EXPECT_TRUE(AppStore("AT", "PT", "DEV", defaults).hasNeverRated());
}

TEST_F(AppStoreTests, StoredValueThatIsNotADateCountsAsNeverRated)
{
    auto defaults = freshDefaults();
    // The date key holds a string rather than a date. The store reads any non-date value there as
    // no rating at all.
    defaults->set(AppStore::kLastRatedOnKey, foundation::PropertyList("yesterday"));
    EXPECT_TRUE(AppStore("AT", "PT", "DEV", defaults).hasNeverRated());
}

TEST_F(AppStoreTests, SceneIsPassedFromSystem14AndDroppedBefore)
{
    foundation::ManualRunLoop loop;
    AppStore store("AT", "PT", "DEV", freshDefaults());
    ::setenv("BIVISTA_SYSTEMVERSION", "14.0", 1);
    store.requestReview(services::WindowScene{"main"}, 0.5);
    loop.advance(0.5);
    ::setenv("BIVISTA_SYSTEMVERSION", "13.7", 1);
    store.requestReview(services::WindowScene{"main"}, 0.5);
    loop.advance(0.5);
    ::unsetenv("BIVISTA_SYSTEMVERSION");
    ASSERT_EQ(requester->requests().size(), 2u);
    EXPECT_EQ(requester->requests()[0].scene, services::WindowScene{"main"});
    EXPECT_FALSE(requester->requests()[1].scene);
}
