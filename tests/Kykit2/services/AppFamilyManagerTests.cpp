/*
 * Tests AppFamilyManager, which tracks which apps of a family are installed by asking whether each
 * app's deep link can be opened, and AppList, the JSON form of the app list. The fixture gives
 * each test its own UserDefaults domain, a fake URL opener that says yes only for allowed schemes,
 * a manual run loop that runs queued main-queue work when drained, and a log capture. The stored
 * lists are ids joined by ';'. refreshInstalledApps moves ids between the two lists, writes both
 * back and logs two Engine lines. Before setup completes, membership answers come from the store;
 * afterwards they come from memory.
 */
#include <gtest/gtest.h>
#include <set>
#include <nlohmann/json.hpp>

#include "Kykit2/services/AppFamilyManager.h"
#include "Kykit2/services/LibraryBundle.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"
#include "support/FakeURLOpener.h"

using namespace kykit;
using foundation::PropertyList;

namespace {

// appId defaults to "com.example." plus the id. Passing one lets an app carry another app's id as
// its appId, as app e does below.
AppInfo makeApp(std::string id, std::string code, std::optional<std::string> deeplink, std::string appId = {})
{
    AppInfo app;
    app.id = id;
    app.appId = appId.empty() ? "com.example." + id : appId;
    app.oneCharId = std::move(code);
    app.appStoreId = "100";
    app.deeplink = std::move(deeplink);
    app.name = id;
    app.slogan = "slogan";
    app.iconURL = "https://example.com/i.png";
    app.bannerURL = "https://example.com/b.png";
    app.website = "https://example.com";
    return app;
}

std::optional<std::string> stored(const foundation::UserDefaults& defaults, const char* key)
{
    auto value = defaults.object(key);
    // Yields the stored value only when it is text. A missing key or a non-text value gives
    // nullopt.
    return value && value->text() ? std::optional(*value->text()) : std::nullopt;
}

class AppFamilyManagerTests : public testing::Test {
protected:
    void SetUp() override
    {
        opener.install();
        AppList list;
        list.version = 1;
        // Five apps, one for each case. a, b and e have URL deep links, c has none, and d's is not
        // a URL. e's appId is "b", the id of another app.
        list.apps = {makeApp("a", "A", "appa://"), makeApp("b", "B", "appb://open"), makeApp("c", "C", std::nullopt),
                     makeApp("d", "D", "not a url"), makeApp("e", "E", "appe://", "b")};
        manager = std::make_shared<AppFamilyManager>(defaults, list);
        // Installed after the manager is built, so the records checked below start with the test
        // body's own calls.
        capture = testing_support::LogCapture::install();
    }
    void TearDown() override
    {
        capture->uninstall();
        // Clears the canOpenURL answerer on the shared application, so later tests do not see this
        // test's schemes.
        uikit::UIApplication::shared().setCanOpenURLAnswerer(nullptr);
    }
    std::vector<std::string> engineLines() const
    {
        // Keeps only Engine-category messages, which are the two lines each refresh writes.
        std::vector<std::string> lines;
        for (auto& r : capture->records()) {
            if (r.category == "Engine")
                lines.push_back(r.message);
        }
        return lines;
    }

    foundation::ManualRunLoop loop;
    testing_support::FakeURLOpener opener;
    // A domain of each test's own, so that running the whole binary in one process stays clean.
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting(
        std::string("group.family.") + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<AppFamilyManager> manager;
    std::shared_ptr<testing_support::LogCapture> capture;
};

using Ids = std::vector<std::string>;

} // namespace

TEST_F(AppFamilyManagerTests, RecordedAppThatIsNoLongerOpenableMovesToUninstalled)
{
    // Only appa opens, so b, recorded as installed, moves to the uninstalled list both in memory
    // and in the store.
    defaults->set("installedAppIds", PropertyList("a;b"));
    opener.allowScheme("appa");
    manager->refreshInstalledApps();
    EXPECT_EQ(manager->installedAppIds(), Ids{"a"});
    EXPECT_EQ(manager->uninstalledAppIds(), Ids{"b"});
    EXPECT_EQ(stored(*defaults, "installedAppIds"), "a");
    EXPECT_EQ(stored(*defaults, "uninstalledAppIds"), "b");
    // The installed line has a colon and a space, while the uninstalled line has only a space.
    EXPECT_EQ(engineLines(), (Ids{"Installed: a", "Uninstalled b"}));
    for (auto& r : capture->records())
        EXPECT_EQ(r.type, foundation::OSLogType::info);
}

TEST_F(AppFamilyManagerTests, ReinstalledAppMovesBackAndListsAreSorted)
{
    // a and b open again and move back from uninstalled; e's scheme is not allowed, so e moves the
    // other way. The installed list comes out sorted, a before b, though it was stored as "b;a".
    defaults->set("installedAppIds", PropertyList("e"));
    defaults->set("uninstalledAppIds", PropertyList("b;a"));
    opener.allowScheme("appb");
    opener.allowScheme("appa");
    manager->refreshInstalledApps();
    EXPECT_EQ(manager->installedAppIds(), (Ids{"a", "b"}));
    EXPECT_EQ(manager->uninstalledAppIds(), Ids{"e"});
    EXPECT_EQ(stored(*defaults, "installedAppIds"), "a;b");
    EXPECT_EQ(stored(*defaults, "uninstalledAppIds"), "e");
    EXPECT_EQ(engineLines(), (Ids{"Installed: a, b", "Uninstalled e"}));
    // Each text joins the apps' one-character codes: a and b give "AB".
    EXPECT_EQ(manager->installedAppsText(), "AB");
    EXPECT_EQ(manager->uninstalledAppsText(), "E");
}

TEST_F(AppFamilyManagerTests, NothingOpenableAndNothingRecordedWritesEmptyTexts)
{
    // With nothing stored and nothing openable, both keys are still written, as empty strings, and
    // both log lines end right after their prefix.
    manager->refreshInstalledApps();
    EXPECT_TRUE(manager->installedAppIds().empty());
    EXPECT_TRUE(manager->uninstalledAppIds().empty()) << "never recorded as installed, never uninstalled";
    EXPECT_EQ(stored(*defaults, "installedAppIds"), "");
    EXPECT_EQ(stored(*defaults, "uninstalledAppIds"), "");
    EXPECT_EQ(manager->installedAppsText(), "");
    EXPECT_EQ(engineLines(), (Ids{"Installed: ", "Uninstalled "}));
    // Only apps with a deep link that is a URL were asked about.
    EXPECT_EQ(opener.asked(), (Ids{"appa://", "appb://open", "appe://"}));
}

TEST_F(AppFamilyManagerTests, EmptyStoredTextKeepsTheListsInMemory)
{
    manager->setInstalledAppIds({"c", "x"});
    // An empty stored string does not replace the lists set in memory just above.
    defaults->set("installedAppIds", PropertyList(""));
    manager->refreshInstalledApps();
    EXPECT_EQ(manager->installedAppIds(), (Ids{"c", "x"})) << "c has no deep link, x is in no list: both stay";
    // x matches no app, so it adds no code to the text; only c gives "C".
    EXPECT_EQ(manager->installedAppsText(), "C");
}

TEST_F(AppFamilyManagerTests, StoredTextWithEmptyPiecesKeepsThem)
{
    // Splitting keeps empty pieces, so "a;;d" reads as a, "" and d. a is not openable and moves
    // out. The empty piece and d, whose deep link is not a URL, are never asked about.
    defaults->set("installedAppIds", PropertyList("a;;d"));
    manager->refreshInstalledApps();
    EXPECT_EQ(manager->installedAppIds(), (Ids{"", "d"})) << "a moved out; the empty piece and d (no URL) stay";
    EXPECT_EQ(manager->uninstalledAppIds(), Ids{"a"});
}

TEST_F(AppFamilyManagerTests, LookUpsMatchIdOrAppIdFirstInListOrder)
{
    // Look-ups accept either an id or an appId and return the first match in list order.
    EXPECT_EQ(manager->app("com.example.a")->id, "a");
    EXPECT_EQ(manager->app("b")->id, "b") << "b is the id of the second and the appId of the fifth";
    EXPECT_FALSE(manager->app("zzz"));
    manager->setInstalledAppIds({"com.example.c", "unknown"});
    EXPECT_EQ(manager->installedAppsText(), "C");
    // With no list, no id can be mapped to a code, so the text is empty.
    manager->setAppList(std::nullopt);
    EXPECT_TRUE(manager->apps().empty());
    EXPECT_EQ(manager->installedAppsText(), "");
}

TEST_F(AppFamilyManagerTests, MembershipComesFromTheStoreUntilTheFirstRefresh)
{
    defaults->set("installedAppIds", PropertyList("a;b"));
    defaults->set("uninstalledAppIds", PropertyList("e"));
    // Before setup, these answers come from the stored texts, not from memory.
    EXPECT_TRUE(manager->isInstalled("b"));
    EXPECT_TRUE(manager->isUninstalled("e"));
    EXPECT_FALSE(manager->isInstalled("c"));

    opener.allowScheme("appa");
    manager->setup();
    // setup only schedules the refresh; the refresh runs when the loop is drained.
    loop.runUntilIdle();
    EXPECT_TRUE(manager->isSetupCompleted());
    EXPECT_FALSE(manager->isInstalled("b")) << "b is now in the uninstalled list in memory";
    EXPECT_TRUE(manager->isUninstalled("b"));
    // Changing the store after setup has no effect on the answers.
    defaults->set("installedAppIds", PropertyList("c"));
    EXPECT_FALSE(manager->isInstalled("c")) << "answers from memory once set up";
}

TEST_F(AppFamilyManagerTests, EachSetupBeforeTheFirstRefreshSchedulesItsOwn)
{
    opener.allowScheme("appa");
    std::vector<std::string> order;
    manager->setup([&] { order.push_back("first completion"); });
    // Each refresh writes two Engine lines, so half the count is the number of refreshes so far.
    // The second completion runs after both scheduled refreshes.
    manager->setup([&] { order.push_back("second completion after " + std::to_string(engineLines().size() / 2) + " refreshes"); });
    EXPECT_TRUE(order.empty()) << "never runs before the main queue does";
    EXPECT_FALSE(manager->isSetupCompleted());
    loop.runUntilIdle();
    EXPECT_EQ(order, (Ids{"first completion", "second completion after 2 refreshes"}));
    // Once set up, setup calls its completion at once and schedules no refresh. The count stays at
    // four lines, which is two refreshes.
    manager->setup([&] { order.push_back("at once"); });
    EXPECT_EQ(order.back(), "at once");
    EXPECT_EQ(engineLines().size(), 4u) << "a set-up after the first refresh refreshes nothing";
}

TEST_F(AppFamilyManagerTests, RemoveStoredAppIdsEmptiesBoth)
{
    defaults->set("installedAppIds", PropertyList("a"));
    manager->setInstalledAppIds({"a"});
    manager->setUninstalledAppIds({"b"});
    // Clears both lists in memory and deletes both keys from the store, rather than writing empty
    // texts.
    manager->removeStoredAppIds();
    EXPECT_TRUE(manager->installedAppIds().empty());
    EXPECT_TRUE(manager->uninstalledAppIds().empty());
    EXPECT_FALSE(defaults->object("installedAppIds"));
    EXPECT_FALSE(defaults->object("uninstalledAppIds"));
}

TEST(AppListTests, EncodingWritesOptionalsOnlyWhenPresentAndDecodesBack)
{
    AppList list;
    list.version = 3;
    list.apps = {makeApp("a", "A", std::nullopt)};
    list.apps[0].platform = std::vector<std::string>{"iPhone"};
    list.apps[0].minimumOS = "14.0";
    auto json = list.encode();
    // Absent optionals are left out of the JSON rather than written as null, and decoding the
    // result gives back an equal list.
    EXPECT_FALSE(json["apps"][0].contains("deeplink"));
    EXPECT_FALSE(json["apps"][0].contains("tint"));
    EXPECT_EQ(AppList::decode(json), list);

    auto empty = AppInfo();
    // A default AppInfo still writes nine keys, the same nine that make up the minimal record in
    // the next test.
    EXPECT_EQ(empty.encode().size(), 9u) << "the nine required keys";
}

TEST(AppListTests, StrictDecodingFailsTheWholeList)
{
    // A minimal app record with the nine keys, left open so that each case can append fields and
    // close it.
    const std::string good = R"({"id":"a","appId":"x","oneCharId":"A","appStoreId":"1","name":"n","slogan":"s",)"
                             R"("iconURL":"i","bannerURL":"b","website":"w")";
    // Each case must make the whole list fail to decode. The error description must name the
    // offending key, or "JSON" when the text does not parse. The cases cover a missing or
    // non-integer version, a second app lacking appId, a required field that is null or has the
    // wrong type, a mistyped tint or platform entry, and apps that is not an array.
    struct Case {
        std::string text;
        const char* mentions;
    } cases[] = {
        {R"({"apps":[)" + good + "}]}", "version"},
        {R"({"version":1,"apps":[)" + good + "}," + R"({"id":"b"}]})", "appId"},
        {R"({"version":1,"apps":[)" + good + R"(,"slogan":null}]})", "slogan"},
        {R"({"version":1,"apps":[)" + good + R"(,"name":5}]})", "name"},
        {R"({"version":1,"apps":[)" + good + R"(,"tint":255}]})", "tint"},
        {R"({"version":1,"apps":[)" + good + R"(,"platform":["iPhone",4]}]})", "platform"},
        {R"({"version":"1","apps":[]})", "version"},
        {R"({"version":1.5,"apps":[]})", "version"},
        {R"({"version":1,"apps":{}})", "apps"},
        {R"({"version":1,"apps":null})", "apps"},
        {R"({"version":1,"apps":[)", "JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto list = AppList::decodeJSON(c.text);
        ASSERT_FALSE(list);
        EXPECT_NE(list.error().localizedDescription().find(c.mentions), std::string::npos) << list.error().localizedDescription();
    }
    // Unknown keys at either level are ignored, and null is accepted for the optional deeplink and
    // tint, leaving them absent.
    auto ok = AppList::decodeJSON(R"({"version":1,"extra":true,"apps":[)" + good + R"(,"deeplink":null,"tint":null,"more":1}]})");
    ASSERT_TRUE(ok) << ok.error().localizedDescription();
    EXPECT_FALSE(ok->apps[0].deeplink);
}

TEST(AppListTests, LoadingLogsOnlyADecodingFailure)
{
    auto folder = testing_support::makeTempDir("bundle");
    auto bundle = foundation::Bundle::atPath(folder);
    ASSERT_TRUE(bundle);
    auto capture = testing_support::LogCapture::install();
    // A bundle without apps.json gives no list and logs nothing.
    EXPECT_FALSE(AppFamilyManager::loadAppList(*bundle)) << "no resource";
    EXPECT_TRUE(capture->records().empty());

    // A resource that cannot be read as a file is no list either, and is not a decoding failure.
    std::filesystem::create_directory(folder / "apps.json");
    // A directory named apps.json cannot be read as a file, so it also gives no list and no log.
    EXPECT_FALSE(AppFamilyManager::loadAppList(*bundle)) << "unreadable resource";
    EXPECT_TRUE(capture->records().empty());
    std::filesystem::remove(folder / "apps.json");

    // A readable file that fails to decode is the one case that logs: a single Engine error.
    testing_support::writeFile(folder / "apps.json", R"({"version": 2, "apps": [{"id": "a"}]})");
    EXPECT_FALSE(AppFamilyManager::loadAppList(*bundle));
    ASSERT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(capture->records()[0].type, foundation::OSLogType::error);
    EXPECT_EQ(capture->records()[0].category, "Engine");
    capture->uninstall();
}

TEST(AppListTests, TheShippedListDecodesWithDistinctIdsAndCodes)
{
    auto list = AppFamilyManager::loadAppList();
    ASSERT_TRUE(list);
    EXPECT_GE(list->apps.size(), 5u);
    std::set<std::string> ids, codes;
    for (const auto& app : list->apps) {
        // ids and appIds go into one set, so no value may repeat across either field of any app.
        EXPECT_TRUE(ids.insert(app.id).second) << app.id;
        EXPECT_TRUE(ids.insert(app.appId).second) << app.appId;
        // Each one-character code must be unique and exactly one character long, because the
        // installed and uninstalled texts are built from these codes.
        EXPECT_TRUE(codes.insert(app.oneCharId).second) << app.oneCharId;
        EXPECT_EQ(app.oneCharId.size(), 1u);
        if (app.deeplink) {
            EXPECT_TRUE(foundation::URL::parse(*app.deeplink)) << *app.deeplink;
        }
    }
}

TEST(AppFamilyManagerSharedTests, CreationSchedulesTheFirstRefreshOnTheMainQueue)
{
    foundation::ManualRunLoop loop;
    testing_support::FakeURLOpener opener;
    opener.allowScheme("quillcam");
    opener.install();
    // shared() returns the same instance on every call. Creating it schedules the first refresh,
    // which has not run yet.
    const auto& manager = AppFamilyManager::shared();
    EXPECT_EQ(&manager, &AppFamilyManager::shared());
    EXPECT_FALSE(manager->isSetupCompleted());
    ASSERT_FALSE(manager->apps().empty()) << "the library's list";
    // Draining the loop runs that refresh. Only one scheme is allowed, so only its app counts as
    // installed, and the result is written to the shared user defaults.
    loop.runUntilIdle();
    EXPECT_TRUE(manager->isSetupCompleted());
    EXPECT_EQ(manager->installedAppIds(), std::vector<std::string>{"quillcam"});
    EXPECT_EQ(manager->installedAppsText(), "Q");
    EXPECT_EQ(sharedUserDefaults()->object("installedAppIds"), PropertyList("quillcam"));
    // Resets the answerer that the opener set on the shared application.
    uikit::UIApplication::shared().setCanOpenURLAnswerer(nullptr);
}
