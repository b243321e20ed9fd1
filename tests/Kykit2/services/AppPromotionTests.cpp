/*
 * Tests the promotion rules. supportsOSVersion and supportsModel check an app's optional minimum
 * system version and device model against given values. isSupported applies both checks to the
 * current machine. appToPromote picks the app to show from a list of identifiers. A fixture builds
 * AppFamilyManager instances over one shared test suite, so the stored installed and uninstalled
 * lists can be set directly.
 */
#include <gtest/gtest.h>
#include <cstdlib>

#include "Kykit2/services/AppPromotion.h"
#include "Kykit2/services/DeviceModel.h"
#include "Kykit2/services/DeviceModelCode.h"
#include "platform/foundation/UserDefaults.h"

using namespace kykit;

namespace {

AppInfo app(std::string id, std::optional<std::string> minimumOS = std::nullopt,
    std::optional<std::string> minimumModel = std::nullopt, std::string appId = {})
{
    AppInfo info;
    info.id = id;
    info.appId = appId.empty() ? "com.example." + id : appId;
    info.minimumOS = std::move(minimumOS);
    info.minimumModel = std::move(minimumModel);
    return info;
}

// The platform's system version comes from this setting; each test sets its own.
struct SystemVersion {
    // setenv's last argument, 1, overwrites any earlier value. The destructor removes the variable
    // so no later test inherits it.
    explicit SystemVersion(const char* version) { ::setenv("BIVISTA_SYSTEMVERSION", version, 1); }
    ~SystemVersion() { ::unsetenv("BIVISTA_SYSTEMVERSION"); }
};

class AppPromotionTests : public testing::Test {
protected:
    std::shared_ptr<AppFamilyManager> managerWith(std::vector<AppInfo> apps)
    {
        AppList list;
        list.version = 1;
        list.apps = std::move(apps);
        // Every manager built here shares the "promotion-suite" defaults, which is where the
        // before-setup test writes its stored lists.
        return std::make_shared<AppFamilyManager>(suite, list);
    }
    std::shared_ptr<foundation::UserDefaults> suite = foundation::UserDefaults::openForTesting("promotion-suite");
};

} // namespace

// Versions compare part by part, with missing parts read as zero, so "15" passes on 15.0.0 and
// 15.2 fails on 15.1.9. A minimum or system version that cannot be read passes, and so does an app
// with no minimum at all.
TEST(AppPromotionVersionTests, SystemVersionTable)
{
    struct Case {
        std::optional<std::string> minimum;
        const char* system;
        bool passes;
    } cases[] = {
        {"15.0", "14.8", false}, {"15.0", "15.0", true}, {"15.0", "15.0.1", true}, {"15", "14.9.9", false},
        {"15", "15.0.0", true}, {"15.2", "15.1.9", false}, {"beta", "1.0", true}, {std::nullopt, "1.0", true},
        {"15.0", "unknown", true}, {"15.0", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.minimum.value_or("none")) + " on " + c.system);
        EXPECT_EQ(supportsOSVersion(app("x", c.minimum), c.system), c.passes);
    }
}

// A minimum such as "iPhone12,1" needs the same type, matched case-sensitively, and a number pair
// no lower: 12,0 fails, 13,1 passes, and iPad or x86_64 fail. A minimum of just "iPhone" passes
// any iPhone. An unreadable minimum ("12,1"), an unreadable model ("1,2,3") or no model at all
// also passes.
TEST(AppPromotionVersionTests, ModelTable)
{
    struct Case {
        std::optional<std::string> minimum;
        std::optional<std::string> model;
        bool passes;
    } cases[] = {
        {"iPhone12,1", "iPhone11,8", false}, {"iPhone12,1", "iPhone12,0", false}, {"iPhone12,1", "iPhone12,1", true},
        {"iPhone12,1", "iPhone13,1", true}, {"iPhone12,1", "iPad13,1", false}, {"iPad8,1", "iPhone14,2", false},
        {"iPhone", "iPhone1,1", true}, {"iPhone", "iPhone14,5", true}, {"iPhone12,1", "x86_64", false},
        {"iPhone12,1", "iphone13,1", false}, {"iPhone12,1", std::nullopt, true}, {"12,1", "iPhone9,1", true},
        {std::nullopt, "iPad1,1", true}, {"iPhone12,1", "1,2,3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimum.value_or("none") + " on " + c.model.value_or("none"));
        EXPECT_EQ(supportsModel(app("x", std::nullopt, c.minimum), c.model), c.passes);
    }
}

TEST_F(AppPromotionTests, FirstEligibleInIdOrderIsChosen)
{
    SystemVersion system("15.0");
    auto manager = managerWith({app("a", "16.0"), app("b"), app("c"), app("d", std::nullopt, std::nullopt, "com.d")});
    // Marked as set up, so membership comes from the in-memory lists, which are empty here.
    manager->setIsSetupCompleted(true);

    // The cases run under system 15.0, where a's 16.0 minimum fails. Unknown ids are skipped and a
    // repeated id does no harm. An appId such as "com.d" finds its app, and the returned value is
    // that app's id.
    struct Case {
        std::vector<std::string> ids;
        std::optional<std::string> chosen;
    } cases[] = {
        {{}, std::nullopt},
        {{"zz", "yy"}, std::nullopt},
        {{"a", "c", "b"}, "c"},     // a needs a newer system
        {{"b", "c"}, "b"},
        {{"com.d", "b"}, "d"},      // the second identifier matches too
        {{"zz", "b", "b"}, "b"},
    };
    for (const auto& c : cases) {
        auto chosen = appToPromote(*manager, c.ids);
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.chosen);
        // Deterministic: the same answer every time.
        auto again = appToPromote(*manager, c.ids);
        EXPECT_EQ(again ? std::optional(again->id) : std::nullopt, c.chosen);
    }
}

TEST_F(AppPromotionTests, RecordedApplicationsAreNeverChosen)
{
    SystemVersion system("17.0");
    auto manager = managerWith({app("a"), app("b"), app("c")});
    manager->setIsSetupCompleted(true);
    manager->setInstalledAppIds({"a"});
    manager->setUninstalledAppIds({"b"});
    // a is recorded as installed and b as uninstalled, so both are passed over for c. Once c is
    // uninstalled too, no app is left.
    EXPECT_EQ(appToPromote(*manager, std::vector<std::string>{"a", "b", "c"})->id, "c");
    manager->setUninstalledAppIds({"b", "c"});
    EXPECT_FALSE(appToPromote(*manager, std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(AppPromotionTests, BeforeSetupTheSharedSuiteRecordDecides)
{
    SystemVersion system("17.0");
    auto manager = managerWith({app("a"), app("ab"), app("b"), app("c")});
    // Lists in memory are ignored before the first refresh.
    manager->setInstalledAppIds({"c"});
    // Before setup the suite's texts decide. a is installed there and b uninstalled, while ab
    // matches neither, so stored pieces must match whole ids, not substrings.
    suite->set(AppFamilyManager::kInstalledAppIdsKey, foundation::PropertyList("a;x"));
    suite->set(AppFamilyManager::kUninstalledAppIdsKey, foundation::PropertyList("b"));
    EXPECT_EQ(appToPromote(*manager, std::vector<std::string>{"a", "b", "ab"})->id, "ab");
    // c is installed only in memory, which is ignored before setup, so c is chosen.
    EXPECT_EQ(appToPromote(*manager, std::vector<std::string>{"a", "c"})->id, "c");
    manager->setIsSetupCompleted(true);
    // After setup, memory decides. a is in neither in-memory list, so it is chosen.
    EXPECT_EQ(appToPromote(*manager, std::vector<std::string>{"a", "c"})->id, "a");
}

TEST_F(AppPromotionTests, CurrentDeviceTestsBothVersionAndModel)
{
    SystemVersion system("14.8");
    // isSupported reads the version set above, 14.8, so a 15.0 minimum fails and a 14.8 minimum
    // passes.
    EXPECT_FALSE(isSupported(app("a", "15.0")));
    EXPECT_TRUE(isSupported(app("a", "14.8")));
    // This machine's identifier is a type of its own (x86_64 on a PC, as on a simulator), so a
    // minimum model never passes here.
    auto code = DeviceModelCode::fromString(machine().value_or(""));
    if (code && code->type != "iPhone") {
        EXPECT_FALSE(isSupported(app("a", std::nullopt, "iPhone1,1")));
    }
    // An unreadable minimum model passes on any machine.
    EXPECT_TRUE(isSupported(app("a", std::nullopt, "unreadable,x")));
}
