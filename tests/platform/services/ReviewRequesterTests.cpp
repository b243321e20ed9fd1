#include <gtest/gtest.h>

#include "platform/services/ReviewRequester.h"

using namespace services;

TEST(ReviewRequesterTests, PendingRequestWaitsForTheInterface)
{
    auto pending = PendingReviewRequester::shared();
    EXPECT_EQ(ReviewRequester::current(), pending);
    int heard = 0;
    pending->setListener([&](const ReviewRequest&) { ++heard; });
    ReviewRequester::current()->requestReview(WindowScene{"main"});
    EXPECT_EQ(heard, 1);
    auto request = pending->takePendingRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->scene, WindowScene{"main"});
    EXPECT_FALSE(pending->takePendingRequest());
    pending->setListener(nullptr);
}
