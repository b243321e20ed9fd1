/*
 * Tests the localisation pieces. StringsTable parses quoted key-value text. Locale gives the
 * preferred languages, read from the environment or from a test override. Bundle opens a folder
 * holding Info.json and Resources and looks strings up in the .lproj folder chosen by preferred
 * language. LanguagesGuard and LocaleVariables change process-wide state and restore it on
 * destruction, so each must live for the whole check that depends on it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/StringsTable.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using foundation::Bundle;
using foundation::Locale;
using foundation::StringsTable;
using testing_support::makeTempDir;
using testing_support::writeFile;

namespace {

struct LanguagesGuard {
    // While the guard is alive, preferredLanguages returns this list; passing nullopt on
    // destruction sends it back to the environment.
    explicit LanguagesGuard(std::vector<std::string> languages) { Locale::setPreferredLanguagesForTesting(std::move(languages)); }
    ~LanguagesGuard() { Locale::setPreferredLanguagesForTesting(std::nullopt); }
};

// Sets LANGUAGE, LC_ALL, LC_MESSAGES and LANG for one case (null unsets one) and puts back what
// the process had when it goes.
class LocaleVariables {
public:
    LocaleVariables(const char* language, const char* lcAll, const char* lcMessages, const char* lang)
    {
        // In the same order as kNames, so values[i] goes to kNames[i].
        const char* values[] = {language, lcAll, lcMessages, lang};
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            // Only variables that were set are remembered. One that was unset stays nullopt and is
            // unset again on destruction.
            if (const char* before = std::getenv(kNames[i]))
                m_before[i] = before;
            set(kNames[i], values[i]);
        }
    }
    ~LocaleVariables()
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i)
            set(kNames[i], m_before[i] ? m_before[i]->c_str() : nullptr);
    }
    // Copying is deleted so that two objects never restore the same saved values twice.
    LocaleVariables(const LocaleVariables&) = delete;
    LocaleVariables& operator=(const LocaleVariables&) = delete;

private:
    static void set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // One saved value per entry in kNames.
    std::optional<std::string> m_before[std::size(kNames)];
};

} // namespace

TEST(StringsTableTests, ParsesQuotedEntriesEscapesAndComments)
{
    // Capture starts before parsing, so any fault logged during parse is recorded.
    auto capture = testing_support::LogCapture::install();
    auto table = StringsTable::parse(R"(
        /* a block comment with "quotes" = "and"; */
        "plain" = "Plain";
        // a line comment
        "escapes" = "a \"quoted\" \\ back\nslash\ttab";
        "unicode" = "caf\U00e9 \U0001 \uD83D\uDE00";
        "short";
        "plain" = "Replaced";
        "key with spaces"="no spaces around =";
    )");
    capture->uninstall();
    EXPECT_TRUE(capture->records().empty()) << "a whole table logs no fault";
    EXPECT_EQ(*table.find("plain"), "Replaced");
    EXPECT_EQ(*table.find("escapes"), "a \"quoted\" \\ back\nslash\ttab");
    EXPECT_EQ(*table.find("unicode"), "caf\u00e9 \u0001 \U0001F600");
    EXPECT_EQ(*table.find("short"), "short");
    EXPECT_EQ(*table.find("key with spaces"), "no spaces around =");
    EXPECT_EQ(table.find("absent"), nullptr);
}

TEST(StringsTableTests, ReadsUtf16WithByteOrderMark)
{
    std::string text = "\xFF\xFE";
    // Each ASCII character is followed by a zero byte, giving two bytes per character after the
    // two-byte mark; parse reads this as UTF-16.
    for (char c : std::string("\"k\" = \"v\";"))
        text += {c, '\0'};
    EXPECT_EQ(*StringsTable::parse(text).find("k"), "v");
}

TEST(StringsTableTests, DamagedTableKeepsTheEntriesBeforeTheFaultAndLogs)
{
    auto capture = testing_support::LogCapture::install();
    const char* damaged[] = {
        "\"a\" = \"A\";\n\"b\" = \"B\"",            // missing semicolon at the end
        "\"a\" = \"A\";\n\"b\" = \"unterminated",   // text runs to the end
        "\"a\" = \"A\";\n/* open comment",          // comment runs to the end
        "\"a\" = \"A\";\n\"b\" = \"\\U12\";",       // short escape
        "\"a\" = \"A\";\nb = \"B\";",               // unquoted key
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        // Cleared each time, so the count covers only this parse.
        capture->clear();
        auto table = StringsTable::parse(text, "Damaged.strings");
        EXPECT_EQ(table.entries().size(), 1u);
        EXPECT_EQ(*table.find("a"), "A");
        ASSERT_EQ(capture->records().size(), 1u);
        EXPECT_NE(capture->records()[0].message.find("Damaged.strings at line 2"), std::string::npos);
    }
    capture->uninstall();
}

TEST(LocaleTests, PreferredLanguagesFromTheEnvironment)
{
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        std::vector<std::string> expected;
    };
    // A non-empty LANGUAGE is read as a colon list, with the encoding dropped and underscores
    // turned into hyphens. Otherwise the first set variable of LC_ALL, LC_MESSAGES and LANG gives
    // one language. An empty LANGUAGE counts as unset, and a modifier after @ is dropped. C or
    // POSIX gives an empty list, and a LANGUAGE with nothing usable falls through to LANG.
    const Case cases[] = {
        {"de_DE:en_GB.UTF-8:de", nullptr, nullptr, "fr_FR.UTF-8", {"de-DE", "en-GB", "de"}},
        {nullptr, "en_GB.UTF-8", "fr_FR", "de_DE", {"en-GB"}},
        {"", nullptr, "fr_FR", "de_DE", {"fr-FR"}},
        {nullptr, nullptr, nullptr, "sr_RS@latin", {"sr-RS"}},
        {nullptr, nullptr, nullptr, "zh_Hans_CN.UTF-8", {"zh-Hans-CN"}},
        {nullptr, "C.UTF-8", nullptr, "de_DE", {}}, // the first variable set decides, even as C
        {nullptr, nullptr, nullptr, "POSIX", {}},
        {"C:garbage!", nullptr, nullptr, "it_IT", {"it-IT"}}, // nothing usable in LANGUAGE
        {nullptr, nullptr, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        // The trace shows LANGUAGE and LANG, with - for an unset one.
        SCOPED_TRACE(testing::Message() << (c.language ? c.language : "-") << " / " << (c.lang ? c.lang : "-"));
        LocaleVariables variables(c.language, c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(Locale::preferredLanguages(), c.expected);
    }
}

TEST(LocaleTests, TestsCanReplaceTheList)
{
    {
        LanguagesGuard guard({"de", "en"});
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"de", "en"}));
    }
    setenv("LANGUAGE", "pt_BR", 1);
    // Once the guard is gone, the environment is read again.
    EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"pt-BR"});
    unsetenv("LANGUAGE");
}

class BundleTests : public testing::Test {
protected:
    void SetUp() override
    {
        // en, de and en_GB localisations, a second table only in de, and a nested bundle folder
        // under Resources.
        root = makeTempDir("App.bundle");
        writeFile(root / "Info.json", R"({"CFBundleIdentifier": "com.example.app", "CFBundleDevelopmentRegion": "en"})");
        writeFile(root / "Resources/en.lproj/Localizable.strings", R"("hello" = "Hello"; "only-en" = "English only";)");
        writeFile(root / "Resources/de.lproj/Localizable.strings", R"("hello" = "Hallo";)");
        writeFile(root / "Resources/en_GB.lproj/Localizable.strings", R"("hello" = "Hello, mate";)");
        writeFile(root / "Resources/de.lproj/Other.strings", R"("x" = "X";)");
        writeFile(root / "Resources/Inner.bundle/Info.json", "{}");
    }
    std::filesystem::path root;
};

TEST_F(BundleTests, OpensTheFolderAndItsInformation)
{
    auto bundle = Bundle::atPath(root);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.app");
    EXPECT_EQ(bundle->resourcePath(), root / "Resources");
    EXPECT_EQ(bundle->pathForResource("Inner", "bundle"), root / "Resources/Inner.bundle");
    EXPECT_EQ(bundle->pathForResource("Missing", "bundle"), std::nullopt);
    // A resource name that climbs out of Resources is refused. A missing path, or a plain file,
    // opens as null.
    EXPECT_EQ(bundle->pathForResource("../Info", "json"), std::nullopt);
    EXPECT_EQ(Bundle::atPath(root / "missing"), nullptr);
    EXPECT_EQ(Bundle::atPath(root / "Info.json"), nullptr);
}

TEST_F(BundleTests, MalformedInformationIsLoggedAndReadAsEmpty)
{
    writeFile(root / "Info.json", "{ not json");
    auto capture = testing_support::LogCapture::install();
    auto bundle = Bundle::atPath(root);
    capture->uninstall();
    ASSERT_TRUE(bundle);
    // A bad Info.json still opens the bundle, with an empty dictionary and one log record.
    EXPECT_TRUE(bundle->infoDictionary().empty());
    EXPECT_EQ(capture->records().size(), 1u);
}

TEST_F(BundleTests, ChoosesTheLocalisationByPreferredLanguages)
{
    auto bundle = Bundle::atPath(root);
    struct Case {
        std::vector<std::string> languages;
        std::string expected;
    };
    // For de-AT no de-AT folder exists, so the region is dropped to de, and en-GB matches the
    // en_GB folder. The first listed language with a folder wins. With no match or an empty list,
    // the development region en from Info.json is used.
    const Case cases[] = {
        {{"de-AT"}, "Hallo"},          // region dropped
        {{"en-GB"}, "Hello, mate"},    // underscore folder
        {{"fr", "de"}, "Hallo"},       // first language with a folder
        {{"fr"}, "Hello"},             // development region
        {{}, "Hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        LanguagesGuard guard(c.languages);
        EXPECT_EQ(bundle->localizedString("hello"), c.expected);
    }
}

TEST_F(BundleTests, MissingKeyGivesTheValueOrTheKey)
{
    auto bundle = Bundle::atPath(root);
    LanguagesGuard guard({"de"});
    // The chosen localisation's table decides; the development region's is not consulted.
    EXPECT_EQ(bundle->localizedString("only-en"), "only-en");
    // The second argument replaces the key when the key is missing. The third names the table
    // file, and an unknown or path-climbing table name gives the key back.
    EXPECT_EQ(bundle->localizedString("only-en", "fallback"), "fallback");
    EXPECT_EQ(bundle->localizedString("x", "", "Other"), "X");
    EXPECT_EQ(bundle->localizedString("x", "", "Absent"), "x");
    EXPECT_EQ(bundle->localizedString("x", "", "../../etc/passwd"), "x");
}

TEST_F(BundleTests, LocalisationFolderOpensAsABundleOfItsOwn)
{
    // This folder has no Info.json yet opens as a bundle, and its own table answers even though de
    // is preferred.
    auto english = Bundle::atPath(root / "Resources/en.lproj");
    ASSERT_TRUE(english);
    LanguagesGuard guard({"de"});
    EXPECT_EQ(english->localizedString("only-en"), "English only");
}

TEST(MainBundleTests, IsTheExecutablesFolderOrTheOverride)
{
    // Without the override, the main bundle is the folder holding the test executable.
    unsetenv("BIVISTA_MAIN_BUNDLE");
    auto main = Bundle::main();
    EXPECT_EQ(main->bundleIdentifier(), "com.vantrel.Bivista-Pro");
    EXPECT_TRUE(std::filesystem::exists(main->bundlePath() / "foundation_tests"));

    auto other = makeTempDir("Main");
    setenv("BIVISTA_MAIN_BUNDLE", other.c_str(), 1);
    EXPECT_EQ(Bundle::main()->bundlePath(), other);
    unsetenv("BIVISTA_MAIN_BUNDLE");
    // Each call reads the variable again, so unsetting it brings back the executable's folder.
    EXPECT_EQ(Bundle::main()->bundlePath(), main->bundlePath());
}
