/*
 * Checks RemoteConfig, which serves values from its defaults until a fetch reads a JSON file of
 * values and activates them, and checks how RemoteConfigValue reads a value as an integer. The
 * local fetch helper starts fetchAndActivate and drains the config's queue on a manual run loop,
 * so the completion has run before the status and error are read. The tests then check the status,
 * the values and where each value came from. A refused or missing file leaves the values in force
 * and logs one error.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/services/RemoteConfig.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using namespace services;
using foundation::PropertyList;

namespace {

// What the completion handed back; both members stay empty if the completion never ran.
struct FetchResult {
    std::optional<RemoteConfigFetchAndActivateStatus> status;
    std::optional<foundation::NSError> error;
};

FetchResult fetch(RemoteConfig& config, foundation::ManualRunLoop& loop)
{
    FetchResult result;
    // The completion writes into result by reference, so it has to run before fetch returns, which
    // the drain below ensures.
    config.fetchAndActivate([&](RemoteConfigFetchAndActivateStatus s, std::optional<foundation::NSError> e) {
        result.status = s;
        result.error = e;
    });
    // Runs the config's queue through the manual run loop, so the fetch and its completion happen
    // on this thread before the result is returned.
    loop.drain({config.queue()});
    return result;
}

} // namespace

TEST(RemoteConfigTests, DefaultsUntilAFetchActivatesTheFileValues)
{
    foundation::ManualRunLoop loop;
    auto file = testing_support::makeTempDir("rc") / "values.json";
    testing_support::writeFile(file, R"({"minimumPointsToPromptReview": 4, "greeting": "hi", "beta": true, "ratio": 0.5})");
    RemoteConfig config(file);
    // The defaults cover one key the file has and one it lacks.
    config.setDefaults({{"minimumPointsToPromptReview", PropertyList(6)}, {"other", PropertyList(3)}});

    EXPECT_EQ(config.configValue("minimumPointsToPromptReview").integerValue(), 6);
    EXPECT_EQ(config.configValue("minimumPointsToPromptReview").source(), RemoteConfigSource::default_);
    // A key in neither the defaults nor the file reads as static and as 0.
    EXPECT_EQ(config.configValue("missing").source(), RemoteConfigSource::static_);
    EXPECT_EQ(config.configValue("missing").integerValue(), 0);

    auto result = fetch(config, loop);
    EXPECT_EQ(result.status, RemoteConfigFetchAndActivateStatus::successFetchedFromRemote);
    EXPECT_EQ(config.configValue("minimumPointsToPromptReview").integerValue(), 4);
    EXPECT_EQ(config.configValue("minimumPointsToPromptReview").source(), RemoteConfigSource::remote);
    // Activation keeps the default for a key the file lacks.
    EXPECT_EQ(config.configValue("other").integerValue(), 3);
    EXPECT_EQ(config.configValue("greeting").source(), RemoteConfigSource::remote);
    // 0.5 reads as integer 0: the fraction is dropped, as 2.75 gives 2 in the readings below.
    EXPECT_EQ(config.configValue("ratio").integerValue(), 0);
}

TEST(RemoteConfigTests, NoFileSettingMeansNothingNew)
{
    foundation::ManualRunLoop loop;
    // No file is given here, and none is named by the environment setting, so the fetch has
    // nothing new and the default 6 stays.
    RemoteConfig config;
    config.setDefaults({{"minimumPointsToPromptReview", PropertyList(6)}});
    auto result = fetch(config, loop);
    EXPECT_EQ(result.status, RemoteConfigFetchAndActivateStatus::successUsingPreFetchedData);
    EXPECT_EQ(config.configValue("minimumPointsToPromptReview").integerValue(), 6);
}

TEST(RemoteConfigTests, FileNamedByThePlatformSettingRelativeToThePreferencesFolder)
{
    foundation::ManualRunLoop loop;
    auto folder = foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier);
    foundation::Paths::ensureDirectory(folder);
    // The setting names a path relative to the preferences folder, so only "remote.json" goes into
    // the environment.
    testing_support::writeFile(folder / "remote.json", R"({"minimumPointsToPromptReview": 9})");
    setenv("BIVISTA_REMOTECONFIGURATIONFILE", "remote.json", 1);
    RemoteConfig config;
    auto result = fetch(config, loop);
    // Unset straight after the fetch so that later tests in the process do not pick the file up.
    unsetenv("BIVISTA_REMOTECONFIGURATIONFILE");
    EXPECT_EQ(result.status, RemoteConfigFetchAndActivateStatus::successFetchedFromRemote);
    EXPECT_EQ(config.configValue("minimumPointsToPromptReview").integerValue(), 9);
}

TEST(RemoteConfigTests, RefusedFileKeepsTheValuesInForceAndLogsOneLine)
{
    // Each text is refused: JSON cut off, a top-level array, a null where a value should be, an
    // array where a value should be, and an empty file.
    const char* bad[] = {"{\"minimumPointsToPromptReview\": ", "[4]", R"({"a": 1, "minimumPointsToPromptReview": null})",
                         R"({"minimumPointsToPromptReview": [4]})", ""};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        foundation::ManualRunLoop loop;
        auto folder = testing_support::makeTempDir("rc");
        auto file = folder / "values.json";
        testing_support::writeFile(file, R"({"minimumPointsToPromptReview": 4})");
        RemoteConfig config(file);
        config.setDefaults({{"minimumPointsToPromptReview", PropertyList(6)}});
        // A good first fetch puts 4 in force, so the checks below tell keeping the active value
        // apart from falling back to the default 6.
        ASSERT_EQ(fetch(config, loop).status, RemoteConfigFetchAndActivateStatus::successFetchedFromRemote);

        testing_support::writeFile(file, text);
        auto capture = testing_support::LogCapture::install();
        auto result = fetch(config, loop);
        capture->uninstall();
        EXPECT_EQ(result.status, RemoteConfigFetchAndActivateStatus::error);
        EXPECT_TRUE(result.error.has_value());
        EXPECT_EQ(config.configValue("minimumPointsToPromptReview").integerValue(), 4);
        EXPECT_EQ(config.configValue("a").source(), RemoteConfigSource::static_) << "nothing of a refused file is taken";
        ASSERT_EQ(capture->records().size(), 1u);
        EXPECT_EQ(capture->records()[0].type, foundation::OSLogType::error);
        // The one error names the path of the refused file.
        EXPECT_NE(capture->records()[0].message.find(file.string()), std::string::npos);
    }
}

TEST(RemoteConfigTests, MissingFileIsAnErrorWithDefaultsInForce)
{
    foundation::ManualRunLoop loop;
    RemoteConfig config(testing_support::testHome() / "absent.json");
    config.setDefaults({{"minimumPointsToPromptReview", PropertyList(6)}});
    auto capture = testing_support::LogCapture::install();
    EXPECT_EQ(fetch(config, loop).status, RemoteConfigFetchAndActivateStatus::error);
    capture->uninstall();
    // The missing file is logged once, and the default 6 is what remains in force.
    EXPECT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(config.configValue("minimumPointsToPromptReview").integerValue(), 6);
}

TEST(RemoteConfigValueTests, Readings)
{
    // Each case pairs a value with the integer it must read as. A fraction is cut to 2, a numeric
    // string is parsed, and a non-numeric string gives 0. Booleans give 1 and 0, and doubles
    // beyond int64's range clamp to its ends.
    struct Case {
        PropertyList value;
        std::int64_t integer;
    } cases[] = {
        {PropertyList(6), 6},
        {PropertyList(2.75), 2},
        {PropertyList("12"), 12},
        {PropertyList("yes"), 0},
        {PropertyList(true), 1},
        {PropertyList(false), 0},
        {PropertyList(1e30), INT64_MAX},
        {PropertyList(-1e30), INT64_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(foundation::describe(c.value));
        RemoteConfigValue v(c.value, RemoteConfigSource::remote);
        EXPECT_EQ(v.integerValue(), c.integer);
    }
}
