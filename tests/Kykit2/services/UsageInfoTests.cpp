/*
 * Tests UsageInfo, which reads the shared Tracker's stored figures and formats them, and
 * UserTiers, which names tiers, maps raw values and picks a tier from points, launches and days.
 * The fixture clears every tracker name before each test and writes raw property-list values under
 * each name's persistent key, so each test sees only what it puts. Odd kinds are written on
 * purpose to pin down how each read falls back.
 */
#include <gtest/gtest.h>

#include "Kykit2/services/Tracker.h"
#include "Kykit2/services/UsageInfo.h"
#include "Kykit2/services/UserTier.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/UserDefaults.h"

using namespace kykit;
using foundation::PropertyList;

namespace {

class UsageInfoTests : public testing::Test {
protected:
    void SetUp() override
    {
        // Resetting each name through the shared tracker starts every test from an empty store; a
        // name left out of this list could carry a value over from an earlier test in the same
        // process.
        for (const auto* name : {&TrackerName::launch(), &TrackerName::significantEvent(), &TrackerName::rewardPoints(),
                 &TrackerName::tier(), &TrackerName::firstUsedOn(), &TrackerName::versionsInstalled(),
                 &TrackerName::currentVersionLaunch(), &TrackerName::currentVersionFirstUsedOn(), &TrackerName::session()})
            Tracker::shared()->reset(*name);
    }
    // Writes the raw value under the name's persistent key without going through the tracker, so
    // the test controls the exact kind stored.
    void put(const TrackerName& name, PropertyList value) { store->set(name.persistentKey(), std::move(value)); }
    // One day is 86400 seconds; the negated interval moves the date into the past.
    foundation::Date daysAgo(double days) const { return foundation::Date::now().addingTimeInterval(-days * 86400); }

    foundation::ManualRunLoop loop;
    // Taken from the shared tracker when the fixture is built, so put writes to the same store
    // that UsageInfo reads.
    std::shared_ptr<foundation::UserDefaults> store = Tracker::shared()->userDefaults();
};

} // namespace

TEST_F(UsageInfoTests, DescriptionOfAnEmptyStore)
{
    // With nothing stored, every count reads 0, the tier prints nil and the version list is empty.
    EXPECT_EQ(UsageInfo::description(),
        "Launch count: 0\nSignificant event count: 0\nReward Points: 0\nUser Tier: nil\nDays since installed: 0\n"
        "Versions installed: []\nLaunch count current version: 0\nDays since installed current version: 0\n"
        "Sessions: 0, average 0 sec");
}

TEST_F(UsageInfoTests, DescriptionOfARealStore)
{
    // The launch count is stored as the real 12.0 yet prints as 12.
    put(TrackerName::launch(), 12.0);
    put(TrackerName::significantEvent(), 7);
    put(TrackerName::rewardPoints(), 7);
    put(TrackerName::tier(), "bronze");
    // 3.2 days ago prints 3 and 1.5 days ago prints 1, since days are whole.
    put(TrackerName::firstUsedOn(), daysAgo(3.2));
    put(TrackerName::versionsInstalled(), foundation::Array{PropertyList("1.0"), PropertyList("1.1")});
    put(TrackerName::currentVersionLaunch(), 4.0);
    put(TrackerName::currentVersionFirstUsedOn(), daysAgo(1.5));
    put(TrackerName::session(), 15.0);
    // The total duration lives under the session key plus a -Duration suffix. 640 seconds over 15
    // sessions is 42.67, which the description prints as 42 by dropping the fraction.
    store->set(TrackerName::session().persistentKey() + "-Duration", PropertyList(640.0));
    EXPECT_EQ(UsageInfo::description(),
        "Launch count: 12\nSignificant event count: 7\nReward Points: 7\nUser Tier: bronze\nDays since installed: 3\n"
        "Versions installed: [\"1.0\", \"1.1\"]\nLaunch count current version: 4\n"
        "Days since installed current version: 1\nSessions: 15, average 42 sec");
    EXPECT_DOUBLE_EQ(UsageInfo::averageSessionDuration(), 640.0 / 15);
    EXPECT_DOUBLE_EQ(UsageInfo::sessionDuration(), 640.0);
}

TEST_F(UsageInfoTests, DaysAreWholeAndNeverNegative)
{
    auto now = foundation::Date::now();
    struct Case {
        double secondsAgo;
        std::int64_t days;
    } cases[] = {{86399, 0}, {86400, 1}, {23 * 3600, 0}, {-5000, 0}, {0, 0}, {10 * 86400 + 1, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        EXPECT_EQ(UsageInfo::days(now.addingTimeInterval(-c.secondsAgo)), c.days);
    }
    put(TrackerName::firstUsedOn(), "yesterday");
    EXPECT_EQ(UsageInfo::daysSinceFirstUse(), 0) << "a first-use entry that is no date counts as absent";
}

TEST_F(UsageInfoTests, OddEntriesReadAsAbsentOrByTheNumberRule)
{
    // A session count of 0 with a nonzero duration gives an average of 0.
    put(TrackerName::session(), PropertyList(0));
    store->set(TrackerName::session().persistentKey() + "-Duration", PropertyList(100.0));
    EXPECT_EQ(UsageInfo::averageSessionDuration(), 0) << "no division by zero";
    // The tier is read by its name regardless of letter case, so Gold matches. The integer 3 is no
    // name and reads as no tier, which the description prints as nil.
    put(TrackerName::tier(), "Gold");
    EXPECT_EQ(UsageInfo::userTier(), UserTier::gold);
    put(TrackerName::tier(), 3);
    EXPECT_EQ(UsageInfo::userTier(), std::nullopt);
    // One non-text element makes the whole version list read empty, not a partial list.
    put(TrackerName::versionsInstalled(), foundation::Array{PropertyList("1.0"), PropertyList(2)});
    EXPECT_TRUE(UsageInfo::versionsInstalled().empty());
    // A text launch count is parsed when it holds a number; text that does not reads 0.
    put(TrackerName::launch(), "12");
    EXPECT_EQ(UsageInfo::launchCount(), 12);
    put(TrackerName::launch(), "twelve");
    EXPECT_EQ(UsageInfo::launchCount(), 0);
    EXPECT_NE(UsageInfo::description().find("User Tier: nil"), std::string::npos);
}

TEST(UserTierTests, NamesRawValuesAndOrder)
{
    // Names match regardless of letter case but not with extra spaces or letters. Raw values are
    // positions in allCases, so 6 and -1 have no tier.
    EXPECT_EQ(UserTiers::fromName("Gold"), UserTier::gold);
    EXPECT_EQ(UserTiers::fromName("DIAMOND"), UserTier::diamond);
    EXPECT_EQ(UserTiers::fromName(" gold"), std::nullopt);
    EXPECT_EQ(UserTiers::fromName("golden"), std::nullopt);
    EXPECT_EQ(UserTiers::fromRawValue(6), std::nullopt);
    EXPECT_EQ(UserTiers::fromRawValue(-1), std::nullopt);
    // Each case round-trips through its raw value and its name, and the cases are in ascending
    // order. The interval shrinks strictly from each tier to the next, from 21600 for green down
    // to 600 for diamond.
    for (std::size_t i = 0; i < UserTiers::allCases.size(); ++i) {
        auto tier = UserTiers::allCases[i];
        EXPECT_EQ(UserTiers::fromRawValue(static_cast<std::int64_t>(i)), tier);
        EXPECT_EQ(UserTiers::fromName(UserTiers::name(tier)), tier);
        if (i > 0) {
            EXPECT_LT(UserTiers::allCases[i - 1], tier);
            EXPECT_GT(UserTiers::interval(UserTiers::allCases[i - 1]), UserTiers::interval(tier));
        }
    }
    EXPECT_EQ(UserTiers::interval(UserTier::green), 21600);
    EXPECT_EQ(UserTiers::interval(UserTier::diamond), 600);
}

TEST(UserTierTests, ThresholdTable)
{
    // A tier needs all three figures: 1000 points with 1 launch stay green, and so do 4 points
    // with 100 launches. Days alone separate titanium from diamond at 119 against 120. With a
    // divisor of 2, 10/4/4 drops from silver to bronze and 9/4/4 to green.
    struct Case {
        std::int64_t points, launches, days;
        float divisor;
        UserTier tier;
    } cases[] = {
        {0, 0, 0, 1, UserTier::green},
        {5, 2, 2, 1, UserTier::bronze},
        {4, 100, 100, 1, UserTier::green},
        {1000, 1, 200, 1, UserTier::green},
        {400, 15, 119, 1, UserTier::titanium},
        {400, 15, 120, 1, UserTier::diamond},
        {100, 10, 30, 1, UserTier::titanium},
        {30, 7, 10, 1, UserTier::gold},
        {10, 4, 4, 1, UserTier::silver},
        {9, 4, 4, 2, UserTier::green},
        {10, 4, 4, 2, UserTier::bronze},
        {0, 0, 0, 0, UserTier::green}, // 0 / 0 is NaN, which fails every row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << "/" << c.launches << "/" << c.days << " ÷" << c.divisor);
        EXPECT_EQ(UserTiers::tierForFigures(c.points, c.launches, c.days, c.divisor), c.tier);
    }
}

TEST_F(UsageInfoTests, DefaultRuleReadsTheSharedTrackersFiguresAndIgnoresItsArgument)
{
    // On an empty store the rule returns green even when handed diamond: the tier passed in is
    // ignored and only the stored figures count.
    EXPECT_EQ(UserTiers::defaultRule(1)(UserTier::diamond), UserTier::green);
    put(TrackerName::rewardPoints(), 30);
    put(TrackerName::significantEvent(), 0); // the rule reads "rewardPoints", not the tracker's total
    put(TrackerName::launch(), 7.9);
    put(TrackerName::firstUsedOn(), daysAgo(10));
    // 30 points, 7 launches and 10 days match the gold row of the threshold table.
    EXPECT_EQ(UserTiers::defaultTier(1), UserTier::gold);
    EXPECT_EQ(UserTiers::defaultRule(1)(UserTier::green), UserTier::gold);
    put(TrackerName::launch(), 6.9); // the integer reading drops the fraction
    // 6.9 launches reads as 6, one short of gold's 7, so the tier falls to silver.
    EXPECT_EQ(UserTiers::defaultTier(1), UserTier::silver);
}
