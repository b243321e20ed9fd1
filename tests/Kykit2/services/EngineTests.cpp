/*
 * Tests engine start-up and user-tier bookkeeping against the shared tracker, with a manual run
 * loop for main-queue work. The fixture resets the tracker's stored figures and records each
 * tier-change notification as an old/new pair. It also installs a fake URL opener, so the allowed
 * schemes decide which family apps count as installed. Tests move work forward by draining the
 * tracker queue and the loop (settle). TearDown waits for the tracker queue and resets the engine.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

#include "Kykit2/services/AppFamilyManager.h"
#include "Kykit2/services/DeviceModel.h"
#include "Kykit2/services/Engine.h"
#include "Kykit2/services/Tracker.h"
#include "Kykit2/services/UsageInfo.h"
#include "RecordingTrackerDelegate.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "support/LogCapture.h"
#include "support/FakeURLOpener.h"

using namespace kykit;
using foundation::PropertyList;

namespace {

// One observed tier notification. The defaulted == lets tests compare whole lists of changes.
struct TierChange {
    UserTier oldTier, newTier;
    bool operator==(const TierChange&) const = default;
};

// A family manager that notes its refreshes in the delegate's trace.
class TracingFamilyManager : public AppFamilyManager {
public:
    TracingFamilyManager(std::shared_ptr<foundation::UserDefaults> defaults, AppList list, std::vector<std::string>& trace)
        : AppFamilyManager(std::move(defaults), std::move(list)), m_trace(trace) {}
    void refreshInstalledApps() override
    {
        // The base refresh runs first, so "refresh" is logged only once the refresh has happened.
        AppFamilyManager::refreshInstalledApps();
        m_trace.push_back("refresh");
    }

private:
    std::vector<std::string>& m_trace;
};

AppInfo app(std::string id, std::string code, std::string deeplink)
{
    AppInfo a;
    a.id = std::move(id);
    a.appId = "com.example." + a.id;
    a.oneCharId = std::move(code);
    a.deeplink = std::move(deeplink);
    return a;
}

class EngineTests : public testing::Test {
protected:
    void SetUp() override
    {
        // The tracker is a shared instance, so every key the engine writes is reset before each
        // test.
        for (auto* name : {&TrackerName::launch(), &TrackerName::rewardPoints(), &TrackerName::significantEvent(),
                 &TrackerName::tier(), &TrackerName::firstUsedOn(), &TrackerName::deviceModelCode(),
                 &TrackerName::installed(), &TrackerName::uninstalled()})
            tracker->reset(*name);
        token = foundation::NotificationCenter::defaultCenter().addObserver(std::string(userTierDidChangeNotification),
            [this](const foundation::Notification& n) {
                // The notification must carry exactly two user-info entries, the old tier and the
                // new tier, both as UserTier.
                auto* o = n.value<UserTier>(std::string(UserTiers::oldKey));
                auto* w = n.value<UserTier>(std::string(UserTiers::newKey));
                ASSERT_TRUE(o && w) << "the user info holds UserTier values";
                EXPECT_EQ(n.userInfo.size(), 2u);
                // The observer and tierChanges share changes under this mutex.
                std::lock_guard lock(mutex);
                changes.push_back({*o, *w});
            });
        opener.install();
    }
    void TearDown() override
    {
        tracker->queue()->sync([] {}); // nothing of this test may land in the next one
        Engine::resetForTesting();
        uikit::UIApplication::shared().setCanOpenURLAnswerer(nullptr);
    }
    // Writes a raw value under the name's persistent key, bypassing the tracker, to seed stored
    // figures before start.
    void put(const TrackerName& name, PropertyList value) { tracker->userDefaults()->set(name.persistentKey(), std::move(value)); }
    // Drains the manual loop together with the tracker queue so that queued writes and
    // announcements have landed before checks.
    void settle() { loop.drain({tracker->queue()}); }
    std::vector<TierChange> tierChanges()
    {
        std::lock_guard lock(mutex);
        return changes;
    }
    std::shared_ptr<AppFamilyManager> familyManager()
    {
        AppList list;
        list.apps = {app("a", "A", "appa://"), app("b", "B", "appb://")};
        // A defaults suite named after the running test keeps each test's family state apart.
        return std::make_shared<TracingFamilyManager>(foundation::UserDefaults::openForTesting(
            std::string("group.engine.") + testing::UnitTest::GetInstance()->current_test_info()->name()), list, trace);
    }

    foundation::ManualRunLoop loop;
    testing_support::FakeURLOpener opener;
    std::shared_ptr<Tracker> tracker = Tracker::shared();
    std::shared_ptr<testing_support::RecordingTrackerDelegate> delegate = std::make_shared<testing_support::RecordingTrackerDelegate>();
    std::vector<std::string> trace;
    std::mutex mutex;
    std::vector<TierChange> changes;
    foundation::ObserverToken token;
};

} // namespace

TEST_F(EngineTests, StartUpOrderWithTheTwoFamilyRefreshes)
{
    opener.allowScheme("appb");
    // Logs each property write the delegate sees into the same trace as the refreshes, so their
    // relative order can be checked.
    delegate->hook = [this](const testing_support::RecordingTrackerDelegate::Call& call) {
        if (call.kind == testing_support::RecordingTrackerDelegate::Kind::property)
            trace.push_back("property " + call.name.rawValue);
    };
    auto manager = familyManager();
    manager->setup(); // what creating the shared manager does, as the arguments of start are evaluated
    Engine::start(tracker, manager, delegate, true, UserTiers::defaultRule(1));
    EXPECT_EQ(Engine::tracker(), tracker);
    tracker->queue()->sync([] {}); // the tracker's own work first, then the main queue
    loop.runUntilIdle();
    settle();

    // Gives the index of the first match, or trace.size() when there is none. That is why the
    // check against trace.size() proves "property uninstalled" was written.
    auto at = [&](const std::string& what) { return std::find(trace.begin(), trace.end(), what) - trace.begin(); };
    ASSERT_EQ(std::count(trace.begin(), trace.end(), "refresh"), 2);
    auto firstRefresh = at("refresh");
    auto secondRefresh = std::find(trace.begin() + firstRefresh + 1, trace.end(), "refresh") - trace.begin();
    // The device model code is written before the first refresh, and both app lists are written
    // after the second one.
    EXPECT_LT(at("property deviceModelCode"), firstRefresh);
    EXPECT_LT(secondRefresh, at("property installed"));
    EXPECT_LT(at("property installed"), at("property uninstalled"));
    EXPECT_LT(at("property uninstalled"), static_cast<std::ptrdiff_t>(trace.size()));
    // Only scheme appb can be opened, so the installed property holds B's one-character code.
    EXPECT_EQ(tracker->property(TrackerName::installed()), PropertyList("B"));
    EXPECT_EQ(tracker->property(TrackerName::uninstalled()), PropertyList(""));
    // The property holds the raw machine string, or an empty string when none is known.
    EXPECT_EQ(tracker->property(TrackerName::deviceModelCode()), PropertyList(machine().value_or("")));
}

TEST_F(EngineTests, WithoutDeviceModelTrackingNothingIsStoredAboutTheDevice)
{
    auto manager = familyManager();
    // With device-model tracking off, none of the three device properties is written, yet the
    // family manager is still set up.
    Engine::start(tracker, manager, delegate, false, UserTiers::defaultRule(1));
    loop.runUntilIdle();
    settle();
    EXPECT_TRUE(manager->isSetupCompleted());
    EXPECT_FALSE(tracker->property(TrackerName::deviceModelCode()));
    EXPECT_FALSE(tracker->property(TrackerName::installed()));
    EXPECT_FALSE(tracker->property(TrackerName::uninstalled()));
}

TEST_F(EngineTests, StoredTierReading)
{
    // Stored tiers match regardless of case ("Silver"). A missing value, an unknown name
    // ("platinum") or a non-string value reads as green.
    struct Case {
        std::optional<PropertyList> stored;
        UserTier tier;
    } cases[] = {
        {std::nullopt, UserTier::green},
        {PropertyList("Silver"), UserTier::silver},
        {PropertyList("titanium"), UserTier::titanium},
        {PropertyList("platinum"), UserTier::green},
        {PropertyList(4), UserTier::green},
    };
    for (const auto& c : cases) {
        tracker->userDefaults()->set(TrackerName::tier().persistentKey(), c.stored);
        EXPECT_EQ(Engine::currentUserTier(), c.tier);
    }
}

TEST_F(EngineTests, AChangeIsLoggedStoredAndAnnouncedAndNoChangeDoesNothing)
{
    auto capture = testing_support::LogCapture::install();
    Engine::updateUserTier(); // no rule yet: nothing
    UserTier given = UserTier::diamond;
    // The rule receives the current tier, green from the reset store, and returns silver.
    Engine::setUserTierRule([&](UserTier current) { given = current; return UserTier::silver; });
    Engine::updateUserTier();
    EXPECT_EQ(given, UserTier::green);
    settle();
    EXPECT_EQ(tierChanges(), (std::vector<TierChange>{{UserTier::green, UserTier::silver}}));
    EXPECT_EQ(Engine::currentUserTier(), UserTier::silver);
    EXPECT_TRUE(capture->contains("User tier changed to: silver"));

    capture->clear();
    // Running the same rule again maps silver to silver, which is no change, so no notification
    // and no log line follow.
    Engine::updateUserTier();
    settle();
    EXPECT_EQ(tierChanges().size(), 1u);
    EXPECT_TRUE(capture->messages().empty()) << "no log line, no property write";
    capture->uninstall();
}

TEST_F(EngineTests, AWriteStillQueuedCountsAsTheTierSoAChangeIsAnnouncedOnce)
{
    Engine::setUserTierRule([](UserTier) { return UserTier::gold; });
    // Three updates, one of them from another thread, must still produce one announcement, because
    // the pending write is taken as the current tier.
    tracker->queue()->suspend(); // the tier write cannot land yet
    Engine::updateUserTier();
    Engine::updateUserTier();
    std::thread other([] { Engine::updateUserTier(); });
    other.join();
    EXPECT_EQ(Engine::currentUserTier(), UserTier::green) << "the store still has the old tier";
    tracker->queue()->resume();
    settle();
    EXPECT_EQ(Engine::currentUserTier(), UserTier::gold);
    // An update after the write has landed finds gold already stored and announces nothing.
    Engine::updateUserTier();
    settle();
    EXPECT_EQ(tierChanges(), (std::vector<TierChange>{{UserTier::green, UserTier::gold}}));
}

TEST_F(EngineTests, RewardPointsThatCrossAThresholdAnnounceTheNewTierOnce)
{
    // 4 points, 2 launches, 2 days: green; one more point earns bronze.
    put(TrackerName::rewardPoints(), 4);
    put(TrackerName::significantEvent(), 4);
    put(TrackerName::launch(), 1.0); // start's launch bookkeeping makes it 2
    // First use 172,860 seconds ago, just past two whole days.
    put(TrackerName::firstUsedOn(), foundation::Date::now().addingTimeInterval(-2 * 86400 - 60));
    Engine::start(tracker, familyManager(), delegate, false, UserTiers::defaultRule(1));
    loop.runUntilIdle();
    settle();
    ASSERT_EQ(UsageInfo::launchCount(), 2);
    EXPECT_TRUE(tierChanges().empty());

    // This event supplies the extra point that crosses the bronze threshold.
    tracker->track(TrackerName("takePhoto"), std::nullopt, false, false, 1);
    // Two background notifications, each followed by a settle. Only one change is announced, so
    // the second recomputation finds bronze already.
    foundation::NotificationCenter::defaultCenter().post(std::string(uikit::UIApplicationDidEnterBackgroundNotification));
    settle();
    foundation::NotificationCenter::defaultCenter().post(std::string(uikit::UIApplicationDidEnterBackgroundNotification));
    settle();
    EXPECT_EQ(tierChanges(), (std::vector<TierChange>{{UserTier::green, UserTier::bronze}}));
    EXPECT_EQ(Engine::currentUserTier(), UserTier::bronze);
    EXPECT_EQ(tracker->property(TrackerName::tier()), PropertyList("bronze"));
}

TEST_F(EngineTests, TheTierFollowsTheFiguresDownToo)
{
    // A stored gold tier with no figures behind it drops to green at start, announced like any
    // other change.
    put(TrackerName::tier(), "gold");
    Engine::start(tracker, familyManager(), delegate, false, UserTiers::defaultRule(1));
    settle();
    EXPECT_EQ(tierChanges(), (std::vector<TierChange>{{UserTier::gold, UserTier::green}}));
}

TEST(EngineSnapshotTests, ReadsTheSnapshotFlag)
{
    // The flag comes from FASTLANE_SNAPSHOT in the standard defaults. It is removed again at the
    // end so later tests see it unset.
    EXPECT_FALSE(Engine::isRunningSnapshot());
    foundation::UserDefaults::standard()->set("FASTLANE_SNAPSHOT", PropertyList(true));
    EXPECT_TRUE(Engine::isRunningSnapshot());
    foundation::UserDefaults::standard()->removeObject("FASTLANE_SNAPSHOT");
}
