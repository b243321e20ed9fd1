/*
 * Checks that ReviewRequester::current() is the shared PendingReviewRequester until a test
 * installs another, and that installing null puts the shared one back.
 */
#include <gtest/gtest.h>

#include "platform/services/ReviewRequester.h"
#include "support/RecordingReviewRequester.h"

using namespace services;
using testing_support::RecordingReviewRequester;

TEST(ReviewRequesterTests, TheProgramsRequesterIsInForceUnlessATestInstallsAnother)
{
    auto pending = PendingReviewRequester::shared();
    EXPECT_EQ(ReviewRequester::current(), pending);
    auto recording = std::make_shared<RecordingReviewRequester>();
    ReviewRequester::install(recording);
    ReviewRequester::current()->requestReview(WindowScene{"main"});
    ReviewRequester::install(nullptr);
    EXPECT_EQ(ReviewRequester::current(), pending);
    // This request goes to the pending requester, so the recording one still holds only the first
    // request.
    ReviewRequester::current()->requestReview(WindowScene{"main"});
    ASSERT_EQ(recording->requests().size(), 1u);
    EXPECT_EQ(recording->requests()[0].scene, WindowScene{"main"});
}
