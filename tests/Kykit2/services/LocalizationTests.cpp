/*
 * Tests the lookup order of localizedString. It tries the table in the first preferred language's
 * folder, then the English folder, then gives back the key itself. It also tests the library and
 * named-bundle wrappers. LanguagesGuard overrides the preferred languages for one scope, and
 * makeBundle builds a bundle whose texts show which folder answered.
 */
#include <gtest/gtest.h>

#include "Kykit2/services/Localization.h"
#include "Kykit2/services/LibraryBundle.h"
#include "platform/foundation/Locale.h"
#include "support/TempHome.h"

using foundation::Bundle;
using foundation::Locale;
using testing_support::makeTempDir;
using testing_support::writeFile;

namespace {

struct LanguagesGuard {
    // The list replaces the system's preferred languages until the guard is destroyed.
    explicit LanguagesGuard(std::vector<std::string> languages) { Locale::setPreferredLanguagesForTesting(std::move(languages)); }
    // nullopt restores the real preferred languages, so later tests are not affected.
    ~LanguagesGuard() { Locale::setPreferredLanguagesForTesting(std::nullopt); }
};

// A bundle developed in German, with English, British English and German tables "T".
std::shared_ptr<Bundle> makeBundle(bool withEnglish)
{
    auto root = makeTempDir("Texts");
    // The development region is German, yet a key missing in German is still looked up in English,
    // as the "only-en" case for "de" shows.
    writeFile(root / "Info.json", R"({"CFBundleDevelopmentRegion": "de"})");
    if (withEnglish)
        writeFile(root / "en.lproj/T.strings", R"("only-en" = "English only"; "same" = "Same in English"; "hello" = "Hello";)");
    // en_GB holds only "hello", so every other key asked for in en-GB must fall back to English.
    writeFile(root / "en_GB.lproj/T.strings", R"("hello" = "Hello, mate";)");
    // German maps "same" to itself; the "same" case for "de" expects the English text, so a
    // translation equal to its key is treated as missing.
    writeFile(root / "de.lproj/T.strings", R"("hello" = "Hallo"; "same" = "same";)");
    return Bundle::atPath(root);
}

} // namespace

TEST(LocalizationTests, EnglishFallbackByFirstPreferredLanguage)
{
    auto bundle = makeBundle(true);
    struct Case {
        std::vector<std::string> languages;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {{"de"}, "hello", "Hallo"},
        {{"en-GB"}, "hello", "Hello, mate"},
        {{"en-GB"}, "only-en", "English only"},    // missing in en_GB, found in English
        {{"de"}, "only-en", "English only"},
        {{}, "only-en", "English only"},           // no languages: the English folder is asked
        {{"de"}, "nowhere", "nowhere"},            // missing everywhere
        {{"de"}, "same", "Same in English"},       // a translation equal to its key
        {{"en"}, "only-en", "English only"},
        {{"en"}, "nowhere", "nowhere"},
    };
    for (const Case& c : cases) {
        // The trace names the key and first language, since several cases share a key.
        SCOPED_TRACE(testing::Message() << c.key << " for " << (c.languages.empty() ? "(none)" : c.languages[0]));
        // The guard lives inside the loop body, so each case sets and then restores its own
        // language list.
        LanguagesGuard guard(c.languages);
        EXPECT_EQ(kykit::localizedString(c.key, "T", *bundle), c.expected);
    }
}

TEST(LocalizationTests, ABundleWithoutEnglishGivesTheKey)
{
    auto bundle = makeBundle(false);
    LanguagesGuard guard({"de"});
    // "only-en" is missing in German and there is no English folder, so the key comes back
    // unchanged.
    EXPECT_EQ(kykit::localizedString("only-en", "T", *bundle), "only-en");
    // With no table name given, nothing is found and the key is returned.
    EXPECT_EQ(kykit::localizedString("hello", std::nullopt, *bundle), "hello"); // no default table
}

TEST(LocalizationTests, LibraryTablesHoldTheAlertButtons)
{
    // With no override, the library bundle is the shipped one.
    unsetenv("BIVISTA_MAIN_BUNDLE");
    // Both an English and a German list must give these English words.
    for (auto languages : {std::vector<std::string>{"en"}, std::vector<std::string>{"de-DE"}}) {
        LanguagesGuard guard(languages);
        EXPECT_EQ(kykit::libraryLocalizedString("close", "Pack-1"), "Close");
        EXPECT_EQ(kykit::libraryLocalizedString("Okay", "Pack-1"), "OK");
        EXPECT_EQ(kykit::libraryLocalizedString("Cancel", "Pack-1"), "Cancel");
        EXPECT_EQ(kykit::libraryLocalizedString("unknown", "Settings"), "unknown");
    }
}

TEST(LocalizationTests, NamedBundleTexts)
{
    unsetenv("BIVISTA_MAIN_BUNDLE");
    LanguagesGuard guard({"en"});
    EXPECT_EQ(kykit::namedBundleLocalizedString("Okay", "Pack-1", "Kykit2_Kykit2", typeid(kykit::BundleFinder)), "OK");
    // The table defaults to the bundle's name, which this bundle has no table of.
    EXPECT_EQ(kykit::namedBundleLocalizedString("Okay", std::nullopt, "Kykit2_Kykit2", typeid(kykit::BundleFinder)), "Okay");
    // An absent bundle gives nullopt, whereas a missing text in a found bundle gives the key.
    EXPECT_EQ(kykit::namedBundleLocalizedString("Okay", "Pack-1", "Absent", typeid(kykit::BundleFinder)), std::nullopt);
}
