/*
 * Checks SocialAppEvents, which answers false to each launch and open-URL hand-over it is given
 * and records each one in order, as a kind, an optional URL string and the options. The record is
 * capped at kMaximumHandOvers, and the oldest are dropped first.
 */
#include <gtest/gtest.h>

#include "platform/foundation/OSLog.h"
#include "platform/services/SocialAppEvents.h"
#include "support/LogCapture.h"

using namespace services;
using foundation::Dictionary;

TEST(SocialAppEventsTests, ClaimsNothingAndRecordsEachHandOverInOrder)
{
    SocialAppEvents client;
    auto url = foundation::URL::parse("bivista://record?from=ad");
    ASSERT_TRUE(url);
    EXPECT_FALSE(client.applicationDidFinishLaunching(std::nullopt));
    EXPECT_FALSE(client.applicationDidFinishLaunching(Dictionary{{"url", "bivista://record"}}));
    EXPECT_FALSE(client.applicationOpenURL(*url, Dictionary{{"sourceApplication", "com.example.browser"}}));

    std::vector<SocialHandOver> expected = {
        {SocialHandOverKind::launch, std::nullopt, std::nullopt},
        {SocialHandOverKind::launch, std::nullopt, Dictionary{{"url", "bivista://record"}}},
        {SocialHandOverKind::openURL, "bivista://record?from=ad", Dictionary{{"sourceApplication", "com.example.browser"}}},
    };
    // A launch without options is kept as a launch with no options; the URL is kept as its string.
    EXPECT_EQ(client.handOvers(), expected);
}

TEST(SocialAppEventsTests, KeepsOnlyTheLatestHandOvers)
{
    SocialAppEvents client;
    auto capture = testing_support::LogCapture::install(); // one debug line per hand-over
    for (std::size_t i = 0; i < SocialAppEvents::kMaximumHandOvers + 5; ++i)
        client.applicationOpenURL(*foundation::URL::parse("bivista://open/" + std::to_string(i)), {});
    capture->uninstall();
    auto handOvers = client.handOvers();
    ASSERT_EQ(handOvers.size(), SocialAppEvents::kMaximumHandOvers);
    // With kMaximumHandOvers + 5 sent, numbers 0 to 4 have been dropped, so the oldest kept is 5
    // and the newest is kMaximumHandOvers + 4.
    EXPECT_EQ(handOvers.front().url, "bivista://open/5");
    EXPECT_EQ(handOvers.back().url, "bivista://open/" + std::to_string(SocialAppEvents::kMaximumHandOvers + 4));
}
