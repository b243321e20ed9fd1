/*
 * Checks the bundle information readers for display name, version, build, numeric build and
 * identifier. Each case writes an Info.json into a temporary bundle directory, plus an optional
 * en.lproj strings file for localised values. The tests pin down which source wins, the fixed
 * fallbacks used when a key is absent or has the wrong type, and the strict parsing of the numeric
 * build.
 */
#include <gtest/gtest.h>

#include "Kykit2/services/BundleExtensions.h"
#include "platform/foundation/Locale.h"
#include "support/TempHome.h"

using foundation::Bundle;

namespace {

std::shared_ptr<Bundle> bundleWith(const std::string& info, const std::string& localizedInfo = {})
{
    auto dir = testing_support::makeTempDir("Info");
    testing_support::writeFile(dir / "Info.json", info);
    // An empty localised text writes no strings file at all, so that case has no localisation.
    if (!localizedInfo.empty())
        testing_support::writeFile(dir / "en.lproj/InfoPlist.strings", localizedInfo);
    return Bundle::atPath(dir);
}

} // namespace

TEST(BundleExtensionsTests, DisplayNameSources)
{
    // Preferred languages are pinned to English so the en.lproj strings are used. The test
    // restores them to nullopt at its end.
    foundation::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"en"});
    struct Case {
        const char* info;
        const char* localized;
        const char* expected;
    };
    // These cases run in priority order: the localised display name, then the plain display name,
    // then the bundle name, then a fixed fallback. Values that are not strings (5, an array, true)
    // are skipped, and a strings file without the key changes nothing.
    const Case cases[] = {
        {R"({"CFBundleDisplayName": "Plain", "CFBundleName": "Name"})", R"("CFBundleDisplayName" = "Localised";)", "Localised"},
        {R"({"CFBundleDisplayName": "Plain", "CFBundleName": "Name"})", "", "Plain"},
        {R"({"CFBundleDisplayName": 5, "CFBundleName": "Name"})", "", "Name"},
        {R"({"CFBundleDisplayName": ["x"], "CFBundleName": true})", "", "Vantrel App"},
        {"{}", R"("Other" = "x";)", "Vantrel App"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kykit::displayName(*bundleWith(c.info, c.localized)), c.expected) << c.info;
    foundation::Locale::setPreferredLanguagesForTesting(std::nullopt);
}

TEST(BundleExtensionsTests, VersionBuildAndIdentifier)
{
    auto full = bundleWith(R"({"CFBundleShortVersionString": "2.1", "CFBundleVersion": "42", "CFBundleIdentifier": "com.example"})");
    EXPECT_EQ(kykit::version(*full), "2.1");
    EXPECT_EQ(kykit::build(*full), "42");
    EXPECT_EQ(kykit::buildNumber(*full), 42);
    EXPECT_EQ(kykit::identifier(*full), "com.example");

    // Non-string values fall back to fixed defaults for version and build. buildNumber parses the
    // fallback build like any other text. The identifier has no fallback and comes back as
    // nullopt.
    auto empty = bundleWith(R"({"CFBundleShortVersionString": 2, "CFBundleVersion": 42, "CFBundleIdentifier": 1})");
    EXPECT_EQ(kykit::version(*empty), "3.142");
    EXPECT_EQ(kykit::build(*empty), "13");
    EXPECT_EQ(kykit::buildNumber(*empty), 13);
    EXPECT_EQ(kykit::identifier(*empty), std::nullopt);
}

TEST(BundleExtensionsTests, BuildNumberReadsOnlyWholeBaseTenIntegers)
{
    // Only whole decimal text with at most one leading sign parses. Spaces, fractions, hex, a
    // double sign and empty text all give 0. The int64 maximum parses, but one more overflows and
    // gives 0.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"42", 42}, {"+7", 7}, {"-3", -3}, {"1.2", 0}, {"", 0}, {" 42", 0}, {"42 ", 0}, {"0x10", 0},
        {"+-3", 0}, {"9223372036854775807", 9223372036854775807}, {"9223372036854775808", 0},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(kykit::buildNumber(*bundleWith(std::string(R"({"CFBundleVersion": ")") + text + "\"}")), expected) << text;
}

TEST(BundleExtensionsTests, TheApplicationsOwnInformation)
{
    // Once the environment override is cleared, Bundle::main is the application's own bundle, and
    // its real values are checked.
    unsetenv("BIVISTA_MAIN_BUNDLE");
    auto main = Bundle::main();
    EXPECT_EQ(kykit::identifier(*main), "com.vantrel.Bivista-Pro");
    EXPECT_EQ(kykit::displayName(*main), "Bivista Pro");
    EXPECT_EQ(kykit::version(*main), "1.0");
    EXPECT_EQ(kykit::buildNumber(*main), 1);
}
