/*
 * Builds App on a user defaults domain named after each test and on a scripted location source.
 * The tests check what App reads when nothing, or something of the wrong kind, is stored, and that
 * reading writes nothing. They check how the outputs and the saving settings snapshot follow the
 * stored switches. They also cover the shared App, teleprompter announcements, the remote
 * configuration default and the constants. Values are written either through App's setters or
 * straight into the defaults, and App must read both.
 */
#include <gtest/gtest.h>
#include <functional>
#include <thread>

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Kykit2/services/AppFamilyManager.h"
#include "platform/foundation/ManualRunLoop.h"
#include "support/scripted/ScriptedLocationSource.h"

using namespace bivista;
using foundation::PropertyList;

namespace {

std::shared_ptr<foundation::UserDefaults> freshDefaults()
{
    // Each test gets its own domain name, e.g. "app.StoredValuesAreReadByKeyAndKind".
    return foundation::UserDefaults::openForTesting(
        std::string("app.") + testing::UnitTest::GetInstance()->current_test_info()->name());
}

App makeApp(const std::shared_ptr<foundation::UserDefaults>& defaults)
{
    // Every App built here gets a new location source; only the defaults are shared, as the
    // reopening test does.
    return App(defaults, std::make_shared<testing_support::ScriptedLocationSource>());
}

} // namespace

TEST(AppTests, FreshInstallationReadsTheDefaultsAndWritesNothing)
{
    auto defaults = freshDefaults();
    auto app = makeApp(defaults);
    EXPECT_EQ(app.enabledOutputs(), std::vector{MediaOutput::composite});
    EXPECT_EQ(app.lastUsedCaptureMode(), CaptureMode::video);
    EXPECT_EQ(app.lastUsedZoomLens(), ZoomLens::wide);
    EXPECT_EQ(app.lastTakenAssetData(), std::nullopt);
    EXPECT_EQ(app.textPrompt(), "Enter your script here");
    EXPECT_TRUE(app.mirrorFrontCameraInCompositeSaved());
    EXPECT_FALSE(app.enableTeleprompter());
    // The getters above returned defaults without storing them, so none of these keys exists.
    for (const char* key : {"captureMode", "lastTakenAssetData", "lastUsedZoomLens", "saveComposite", "saveBackCamera",
             "saveFrontCamera", "mirrorFrontCameraInCompositeSaved", "enableTeleprompter", "textPrompt"})
        EXPECT_FALSE(defaults->object(key)) << key;
    ASSERT_TRUE(app.locationManager());
    EXPECT_EQ(app.locationManager()->desiredAccuracy(), corelocation::kCLLocationAccuracyBest);
}

TEST(AppTests, EnabledOutputsForEverySwitchCombination)
{
    auto app = makeApp(freshDefaults());
    for (int bits = 0; bits < 8; ++bits) {
        // Bits 1, 2 and 4 switch composite, back and front. For bits = 6, back and front are on
        // and the list is {back, front}. The order is always composite, back, front, and 0 gives
        // an empty list.
        bool composite = bits & 1, back = bits & 2, front = bits & 4;
        SCOPED_TRACE(bits);
        app.setEnableSaveComposite(composite);
        app.setEnableSaveBackCamera(back);
        app.setEnableSaveFrontCamera(front);
        std::vector<MediaOutput> expected;
        if (composite)
            expected.push_back(MediaOutput::composite);
        if (back)
            expected.push_back(MediaOutput::back);
        if (front)
            expected.push_back(MediaOutput::front);
        EXPECT_EQ(app.enabledOutputs(), expected);
    }
}

TEST(AppTests, StoredValuesAreReadByKeyAndKind)
{
    auto defaults = freshDefaults();
    auto app = makeApp(defaults);
    defaults->set("lastUsedZoomLens", PropertyList("telephoto"));
    EXPECT_EQ(app.lastUsedZoomLens(), ZoomLens::telephoto);
    defaults->set("lastUsedZoomLens", PropertyList("Telephoto"));
    // The lens is matched by exact text: "Telephoto" matches no lens and falls back to wide.
    EXPECT_EQ(app.lastUsedZoomLens(), ZoomLens::wide);
    defaults->set("captureMode", PropertyList(1));
    // A number in captureMode is not read as a mode; the setter stores the mode as the text
    // "photo".
    EXPECT_EQ(app.lastUsedCaptureMode(), CaptureMode::video);
    app.setLastUsedCaptureMode(CaptureMode::photo);
    EXPECT_EQ(defaults->object("captureMode"), PropertyList("photo"));
    defaults->set("saveBackCamera", PropertyList("true"));
    EXPECT_FALSE(app.enableSaveBackCamera()) << "a text is not a Boolean";
    defaults->set("saveBackCamera", PropertyList(1));
    EXPECT_TRUE(app.enableSaveBackCamera());
}

TEST(AppTests, WritingNoThumbnailRemovesTheEntryAlsoAfterARestart)
{
    auto defaults = freshDefaults();
    auto app = makeApp(defaults);
    app.setLastTakenAssetData(foundation::Data{0x89, 'P', 'N', 'G'});
    EXPECT_EQ(app.lastTakenAssetData(), (foundation::Data{0x89, 'P', 'N', 'G'}));
    // Setting no thumbnail removes the key instead of storing a value. The domain reopened after
    // synchronize shows it stays removed.
    app.setLastTakenAssetData(std::nullopt);
    EXPECT_FALSE(defaults->object("lastTakenAssetData"));
    ASSERT_TRUE(defaults->synchronize());
    auto reopened = foundation::UserDefaults::openForTesting(defaults->domain());
    EXPECT_EQ(makeApp(reopened).lastTakenAssetData(), std::nullopt);
}

TEST(AppTests, TeleprompterWritesThroughTheSharedAppAreAnnounced)
{
    auto standard = foundation::UserDefaults::standard();
    std::vector<bool> seen;
    // One entry is expected per write below, whichever path makes it. The paths are the shared
    // App's setter, the store's update toggling true to false, the free setter, and removing the
    // key, which is announced as false.
    auto token = observeEnableTeleprompter(*standard, [&](bool on) { seen.push_back(on); });
    App::shared().setEnableTeleprompter(true);
    EXPECT_TRUE(enableTeleprompter(*standard));
    App::shared().enableTeleprompterStore().update([](bool& on) { on = !on; });
    setEnableTeleprompter(*standard, true);
    standard->removeObject("enableTeleprompter");
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(enableTeleprompter(*standard)) << "absent reads false";
}

TEST(AppTests, SharedIsMadeOnceUnderConcurrentFirstUse)
{
    App* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &App::shared(); });
    for (auto& t : threads)
        t.join();
    for (auto* app : seen)
        EXPECT_EQ(app, seen[0]);
}

TEST(AppTests, RemoteConfigurationRegistersTheReviewThreshold)
{
    foundation::ManualRunLoop loop;
    const auto& config = remoteConfiguration();
    EXPECT_EQ(&config, &remoteConfiguration());
    // The configuration's queue is drained before the value is read.
    loop.drain({config->queue()});
    auto value = config->configValue(kMinimumPointsToPromptReviewKey);
    EXPECT_EQ(value.integerValue(), 6);
    EXPECT_EQ(value.source(), services::RemoteConfigSource::default_) << "no values file on this machine";
}

TEST(ConstantsTests, AddressesColoursAndPromotedApps)
{
    EXPECT_EQ(privacyPolicyURL().path(), "/privacy");
    EXPECT_EQ(termsOfUseURL().path(), "/terms");
    EXPECT_EQ(guideURL().path(), "/guide");
    EXPECT_EQ(easterEggImageURL().scheme(), "https");
    // The components are 8-bit values over 255: 228 / 255 is about 0.894.
    EXPECT_NEAR(recordingRed().red, 228 / 255.0, 1e-9);
    EXPECT_NEAR(recordingRed().green, 56 / 255.0, 1e-9);
    EXPECT_NEAR(recordingRed().blue, 38 / 255.0, 1e-9);
    EXPECT_EQ(recordingRed().alpha, 1.0);
    EXPECT_EQ(PreferenceName::mirrorFrontCameraInCompositeSaved.rawValue, "mirrorFrontCameraInCompositeSaved");
    EXPECT_EQ(EventName::switchLayoutAB.rawValue, "switchLayoutAB");

    auto list = kykit::AppFamilyManager::loadAppList();
    ASSERT_TRUE(list);
    // Every promoted id must be in the family app list loaded here.
    for (auto id : kPromotedAppIds) {
        auto it = std::find_if(list->apps.begin(), list->apps.end(), [&](const kykit::AppInfo& a) { return a.id == id; });
        EXPECT_NE(it, list->apps.end()) << id;
    }
}

TEST(AppTests, SavingSettingsFollowEveryWriteOfTheirEntries)
{
    auto defaults = freshDefaults();
    defaults->set("saveBackCamera", PropertyList(true));
    defaults->set("mirrorFrontCameraInCompositeSaved", PropertyList(false));
    auto app = makeApp(defaults);
    auto settings = app.savingSettings();
    // Asking twice gives the same snapshot object, which the later reads follow.
    EXPECT_EQ(app.savingSettings(), settings);

    // Each step writes, then the snapshot reads what the stores read.
    struct Step {
        const char* name;
        std::function<void()> write;
    } steps[] = {
        {"as stored", [] {}},
        {"composite off", [&] { app.setEnableSaveComposite(false); }},
        {"front on", [&] { app.setEnableSaveFrontCamera(true); }},
        {"back removed: its default", [&] { defaults->removeObject("saveBackCamera"); }},
        {"mirror on", [&] { app.setMirrorFrontCameraInCompositeSaved(true); }},
        {"mirror unusable: its default", [&] { defaults->set("mirrorFrontCameraInCompositeSaved", PropertyList(std::string("no"))); }},
        {"mirror off as a number", [&] { defaults->set("mirrorFrontCameraInCompositeSaved", PropertyList(0)); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Each write happens before the comparison. The snapshot must reflect writes made through
        // App and those made straight into the defaults.
        step.write();
        EXPECT_EQ(settings->enabledOutputs(), app.enabledOutputs());
        EXPECT_EQ(settings->mirrorFrontCameraInCompositeSaved(), app.mirrorFrontCameraInCompositeSaved());
    }
    // Traced: composite was switched off, front on, and back removed to its default of off. The
    // mirror was last stored as 0, which reads false.
    EXPECT_EQ(settings->enabledOutputs(), std::vector{MediaOutput::front});
    EXPECT_FALSE(settings->mirrorFrontCameraInCompositeSaved());
}
