/*
 * Checks how the application manifest is read from a bundle's Info.json and its English
 * InfoPlist.strings. It covers the display name, URL schemes, shortcut items, scene configurations
 * and icon files. manifestOf writes the files into a fresh temporary folder and reads them back
 * through a bundle at that path. One test feeds malformed entries and counts the log records, and
 * one reads the program's own bundle.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/OSLog.h"
#include "platform/desktop/InstanceRequest.h"
#include "platform/uikit/ApplicationManifest.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using namespace uikit;
using testing_support::makeTempDir;
using testing_support::writeFile;

namespace {

// The strings table is written under en.lproj only when text is given, so by default titles stay
// unlocalised.
ApplicationManifest manifestOf(const std::string& info, const std::string& infoPlistStrings = {})
{
    auto folder = makeTempDir("bundle");
    writeFile(folder / "Info.json", info);
    if (!infoPlistStrings.empty())
        writeFile(folder / "en.lproj" / "InfoPlist.strings", infoPlistStrings);
    return ApplicationManifest::read(*foundation::Bundle::atPath(folder));
}

} // namespace

TEST(ApplicationManifestTests, ReadsSchemesShortcutsScenesAndTheDisplayName)
{
    auto manifest = manifestOf(R"({
        "CFBundleName": "Plain", "CFBundleDisplayName": "Shown Name",
        "CFBundleURLTypes": [{"CFBundleURLSchemes": ["Bivista", "bivista-dev"]}],
        "UIApplicationShortcutItems": [{"UIApplicationShortcutItemType": "recordVideo",
                                        "UIApplicationShortcutItemTitle": "record-title"}],
        "UIApplicationSceneManifest": {"UISceneConfigurations": {"UIWindowSceneSessionRoleApplication": [
            {"UISceneConfigurationName": "Default Configuration", "UISceneDelegateClassName": "SceneDelegate"},
            {"UISceneConfigurationName": "Second"}]}},
        "CFBundleIcons": {"CFBundlePrimaryIcon": {"CFBundleIconFiles": ["Small", "Large"]}}})",
        "\"record-title\" = \"Record a Video\";\n");
    // CFBundleDisplayName wins when both names are present. The next test shows CFBundleName used
    // when it is absent.
    EXPECT_EQ(manifest.displayName, "Shown Name");
    // Schemes are stored lower-cased, in the order declared.
    EXPECT_EQ(manifest.urlSchemes, (std::vector<std::string>{"bivista", "bivista-dev"}));
    // A second start's URLs are checked against the schemes the manifest declares.
    const std::pair<std::string, bool> urls[] = {{"BIVISTA://record", true}, {"https://record", false}, {"record", false}};
    for (const auto& [url, answered] : urls) {
        SCOPED_TRACE(url);
        // Matching ignores case, so an upper-case scheme still matches. An undeclared scheme, or a
        // bare word with no scheme, produces no request.
        EXPECT_EQ(bool(desktop::InstanceRequest::fromArguments({url}, std::nullopt, manifest.instanceVocabulary())), answered);
    }
    ASSERT_NE(manifest.shortcutItem("recordVideo"), nullptr);
    // The declared title is a key into InfoPlist.strings and is replaced by its translation.
    EXPECT_EQ(manifest.shortcutItem("recordVideo")->localizedTitle, "Record a Video");
    EXPECT_EQ(manifest.shortcutItem("takePhoto"), nullptr);
    EXPECT_TRUE(manifest.declaresScenes);
    // Without a name, the lookup returns the first configuration listed for the role.
    auto first = manifest.sceneConfiguration(UIWindowSceneSessionRoleApplication);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->delegateClassName, std::optional<std::string>("SceneDelegate"));
    auto second = manifest.sceneConfiguration(UIWindowSceneSessionRoleApplication, "Second");
    ASSERT_TRUE(second);
    // A configuration with no delegate class is still returned, with the class left empty.
    EXPECT_FALSE(second->delegateClassName);
    EXPECT_FALSE(manifest.sceneConfiguration("OtherRole"));
    EXPECT_EQ(manifest.iconFiles, (std::vector<std::string>{"Small", "Large"}));
}

TEST(ApplicationManifestTests, EntriesOfTheWrongShapeAreLoggedAndLeftOut)
{
    auto log = testing_support::LogCapture::install();
    auto manifest = manifestOf(R"({
        "CFBundleName": "Plain",
        "CFBundleURLTypes": [{"CFBundleURLSchemes": ["good", "1bad", "with space", 7]}, "not a type"],
        "UIApplicationShortcutItems": [{"UIApplicationShortcutItemTitle": "no type"}, {"UIApplicationShortcutItemType": "ok"}],
        "UIApplicationSceneManifest": "not a manifest"})");
    log->uninstall();
    EXPECT_EQ(manifest.displayName, "Plain");
    // Only "good" is kept. "1bad" starts with a digit and "with space" contains a space, and URL
    // schemes allow neither. The 7 is not a string, and "not a type" is not a dictionary.
    EXPECT_EQ(manifest.urlSchemes, std::vector<std::string>{"good"});
    ASSERT_EQ(manifest.shortcutItems.size(), 1u);
    // The item with no type is dropped entirely, so only one item is left.
    EXPECT_EQ(manifest.shortcutItems[0].localizedTitle, "ok") << "an item without a title shows its type";
    // A scene manifest given as a string counts as no scene declaration at all.
    EXPECT_FALSE(manifest.declaresScenes);
    // Six matches one record per entry left out: three schemes, one URL type, one shortcut item
    // and the scene manifest.
    EXPECT_EQ(log->records().size(), 6u);
}

TEST(ApplicationManifestTests, TheProgramsOwnInfoDeclaresTheSchemeTheShortcutAndTheScene)
{
    // The bundle copied beside the test binaries is the program's.
    auto manifest = ApplicationManifest::read(*foundation::Bundle::main());
    EXPECT_EQ(manifest.displayName, "Bivista Pro");
    EXPECT_EQ(manifest.urlSchemes, std::vector<std::string>{"bivista"});
    EXPECT_NE(manifest.shortcutItem("recordVideo"), nullptr);
    auto scene = manifest.sceneConfiguration(UIWindowSceneSessionRoleApplication, "Default Configuration");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->delegateClassName, std::optional<std::string>("SceneDelegate"));
}
