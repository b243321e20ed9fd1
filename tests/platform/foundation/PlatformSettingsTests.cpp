/*
 * Tests how PlatformSettings resolves each typed Setting: its default, then a JSON file in the
 * preferences folder over it, then an environment variable over both. The file is read once and
 * cached until reloadForTesting, so writeSettings rewrites the file and reloads in one step.
 * Wrong-typed values, malformed files and files that are not regular all log and leave the
 * defaults. The tests share one file path and the process environment, so each removes or rewrites
 * the file first and unsets what it sets.
 */
#include <filesystem>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformSettings.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using foundation::PlatformSettings;
using foundation::Setting;

namespace {

// One Setting for each of four value types, with defaults that no test writes to the file, so a
// default can be told apart from a file or environment value.
constexpr Setting<bool> kFlag{"testFlag", true};
constexpr Setting<std::int64_t> kCount{"testCount", 7};
constexpr Setting<double> kRatio{"testRatio", 0.5};
constexpr Setting<std::string_view> kName{"testName", "fallback"};

// Reloads right after writing, because get keeps what it read before and would not see the new
// text.
void writeSettings(const std::string& json)
{
    testing_support::writeFile(foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier) / "platform.json", json);
    PlatformSettings::reloadForTesting();
}

} // namespace

TEST(PlatformSettingsTests, DefaultsWithoutFileOrEnvironment)
{
    // Another test of this process may have written the file.
    std::filesystem::remove(foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier) / "platform.json");
    PlatformSettings::reloadForTesting();
    EXPECT_TRUE(PlatformSettings::get(kFlag));
    EXPECT_EQ(PlatformSettings::get(kCount), 7);
    EXPECT_EQ(PlatformSettings::get(kRatio), 0.5);
    EXPECT_EQ(PlatformSettings::get(kName), "fallback");
    EXPECT_EQ(PlatformSettings::get(foundation::platform_settings::kSystemVersion), "17.0");
    EXPECT_EQ(PlatformSettings::get(foundation::platform_settings::kScreenScale), 3.0);
    // value() gives raw JSON only when a source has the key; a Setting's default does not count,
    // so here it is nullopt.
    EXPECT_EQ(PlatformSettings::value("testName"), std::nullopt);
}

TEST(PlatformSettingsTests, FileValuesAndEnvironmentOverrides)
{
    // The JSON integer 2 must read as 2.0 for the double Setting; testObject has no Setting and is
    // reached only through value().
    writeSettings(R"({"testFlag": false, "testCount": 12, "testRatio": 2, "testName": "from file", "testObject": {"a": 1}})");
    EXPECT_FALSE(PlatformSettings::get(kFlag));
    EXPECT_EQ(PlatformSettings::get(kCount), 12);
    EXPECT_EQ(PlatformSettings::get(kRatio), 2.0);
    EXPECT_EQ(PlatformSettings::get(kName), "from file");
    EXPECT_EQ(PlatformSettings::value("testObject"), nlohmann::json({{"a", 1}}));

    EXPECT_EQ(PlatformSettings::environmentVariable("testFlag"), "BIVISTA_TESTFLAG");
    // These are set after the reload and still seen, so the environment is checked at each get and
    // wins over the file; "yes" reads as true.
    setenv("BIVISTA_TESTFLAG", "yes", 1);
    setenv("BIVISTA_TESTCOUNT", "-3", 1);
    setenv("BIVISTA_TESTNAME", "from env", 1);
    // Text that is not JSON comes back from value() as a JSON string.
    setenv("BIVISTA_TESTOBJECT", "plain word", 1);
    EXPECT_TRUE(PlatformSettings::get(kFlag));
    EXPECT_EQ(PlatformSettings::get(kCount), -3);
    EXPECT_EQ(PlatformSettings::get(kName), "from env");
    EXPECT_EQ(PlatformSettings::value("testObject"), nlohmann::json("plain word"));
    for (const char* name : {"BIVISTA_TESTFLAG", "BIVISTA_TESTCOUNT", "BIVISTA_TESTNAME", "BIVISTA_TESTOBJECT"})
        unsetenv(name);
}

TEST(PlatformSettingsTests, TheFileIsReadOnce)
{
    writeSettings(R"({"testCount": 1})");
    EXPECT_EQ(PlatformSettings::get(kCount), 1);
    testing_support::writeFile(foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier) / "platform.json", R"({"testCount": 2})");
    EXPECT_EQ(PlatformSettings::get(kCount), 1);
}

TEST(PlatformSettingsTests, BadValuesAreLoggedAndGiveTheDefault)
{
    auto capture = testing_support::LogCapture::install();
    // Each value has the wrong JSON type for its Setting (a string, a fraction, a string, a
    // number), so each gives its default and logs once: four records.
    writeSettings(R"({"testFlag": "true", "testCount": 1.5, "testRatio": "x", "testName": 3})");
    EXPECT_TRUE(PlatformSettings::get(kFlag));
    EXPECT_EQ(PlatformSettings::get(kCount), 7);
    EXPECT_EQ(PlatformSettings::get(kRatio), 0.5);
    EXPECT_EQ(PlatformSettings::get(kName), "fallback");
    EXPECT_EQ(capture->records().size(), 4u);

    // Text with trailing characters, or text that parses to NaN, is rejected, so the default wins
    // rather than 12 from a partial parse.
    setenv("BIVISTA_TESTCOUNT", "12abc", 1);
    setenv("BIVISTA_TESTRATIO", "nan", 1);
    EXPECT_EQ(PlatformSettings::get(kCount), 7);
    EXPECT_EQ(PlatformSettings::get(kRatio), 0.5);
    unsetenv("BIVISTA_TESTCOUNT");
    unsetenv("BIVISTA_TESTRATIO");

    // A file that is not JSON, or whose top level is an array, logs once for the whole file rather
    // than once per key.
    for (const char* malformed : {"{ not json", "[1, 2]"}) {
        capture->clear();
        writeSettings(malformed);
        EXPECT_EQ(PlatformSettings::get(kCount), 7);
        EXPECT_EQ(capture->records().size(), 1u) << malformed;
    }
    capture->uninstall();
}

// A settings file linked to a device or made a pipe was read until memory ran out, or waited for
// a writer, before the program could set itself up: now it is logged and the defaults apply.
TEST(PlatformSettingsTests, ASettingsFileThatIsNoRegularFileGivesTheDefaultsAtOnce)
{
    const auto file = foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier) / "platform.json";
    std::filesystem::create_directories(file.parent_path());
    auto capture = testing_support::LogCapture::install();
    for (const char* target : {"/dev/zero", "fifo"}) {
        SCOPED_TRACE(target);
        // Each round clears what the previous round left, since mkfifo and create_symlink fail on
        // an existing path.
        std::filesystem::remove(file);
        if (std::string(target) == "fifo")
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink(target, file);
        capture->clear();
        PlatformSettings::reloadForTesting();
        EXPECT_EQ(PlatformSettings::get(kCount), 7);
        // ASSERT, so records()[0] below is never read from an empty list.
        ASSERT_EQ(capture->records().size(), 1u);
        EXPECT_NE(capture->records()[0].message.find("not a regular file"), std::string::npos) << capture->records()[0].message;
    }
    capture->uninstall();
}
