/*
 * Tests About: its localized texts, the shared library default, and how the constructor fills in
 * arguments that are missing. aboutText reads keys from the "About" string table. url unwraps a
 * parse that each caller expects to succeed. The last test points the main bundle at a folder with
 * no icon, to check the empty-image fallback.
 */
#include <gtest/gtest.h>

#include "Kykit2/interface/About.h"
#include "Kykit2/services/BundleIcons.h"
#include "Kykit2/services/LibraryBundle.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/ScopedEnvironmentVariable.h"
#include "support/TempHome.h"

using kykit::About;

namespace {

std::string aboutText(const char* key)
{
    return kykit::libraryLocalizedString(key, "About");
}

foundation::URL url(const char* text)
{
    // Dereferenced without a check: the text must parse.
    return *foundation::URL::parse(text);
}

} // namespace

TEST(AboutTests, TheTableHoldsEveryTextTheScreenAsksFor)
{
    for (const char* key : {"About", "Made by Vantrel", "description-1-intro", "description-2-app-and-year",
             "description-3-enjoy", "description-4-other-apps", "description-4-other-apps-underlined-text"}) {
        SCOPED_TRACE(key);
        // A missing key gives the key back; "About" and "Made by Vantrel" are their own English.
        const std::string text = aboutText(key);
        EXPECT_FALSE(text.empty());
        if (std::string_view(key).starts_with("description")) {
            // Only description keys must differ from their key, proving a real entry exists rather
            // than the echoed key.
            EXPECT_NE(text, key);
        }
    }
    // The underlined text must be a substring of the full sentence it underlines.
    EXPECT_NE(aboutText("description-4-other-apps").find(aboutText("description-4-other-apps-underlined-text")),
        std::string::npos);
}

TEST(AboutTests, LibraryDefaultNamesTheApplicationAndTheYear)
{
    const About& about = About::libraryDefault();
    // The test executable's bundle is the application's, "Bivista Pro" with one icon.
    auto icon = kykit::appIcon(*foundation::Bundle::main());
    ASSERT_TRUE(icon);
    ASSERT_TRUE(about.appIconImage);
    // Compares pixels, so the default's icon is the main bundle's own image.
    EXPECT_EQ(about.appIconImage->pixels(), icon->pixels());
    EXPECT_EQ(about.yearMadeIn, "2008");
    ASSERT_EQ(about.descriptions.size(), 3u);
    EXPECT_EQ(about.descriptions[0], aboutText("description-1-intro"));
    EXPECT_NE(about.descriptions[1].find("Bivista Pro"), std::string::npos);
    EXPECT_NE(about.descriptions[1].find("2008"), std::string::npos);
    EXPECT_NE(about.descriptions[2].find("Bivista Pro"), std::string::npos);
    // No '%' left means every format placeholder was filled.
    for (const auto& paragraph : about.descriptions) EXPECT_EQ(paragraph.find('%'), std::string::npos) << paragraph;
    EXPECT_EQ(about.easterEggImageUrl.scheme(), "https");
    EXPECT_EQ(about.easterEggImageUrl.host(), "www.vantrel.com");
    EXPECT_NE(about.easterEggImageUrl.path(), "/") << "the library's own picture, not the stand-in";
    // libraryDefault hands back the same object on every call.
    EXPECT_EQ(&About::libraryDefault(), &about);
}

TEST(AboutTests, GivenValuesAreKeptAndOnlyMissingOnesDefaulted)
{
    auto icon = uikit::UIImage::blank(4, 4, 2);
    // An explicitly empty list stays empty, while nullopt on the next object takes
    // defaultDescriptions for the given year.
    About empty(icon, std::vector<std::string>{}, "2019", url("https://example.com/egg.png"));
    EXPECT_EQ(empty.appIconImage, icon);
    EXPECT_TRUE(empty.descriptions.empty());
    EXPECT_EQ(empty.easterEggImageUrl.absoluteString(), "https://example.com/egg.png");

    About defaulted(nullptr, std::nullopt, "2019", url("https://example.com/egg.png"));
    EXPECT_EQ(defaulted.descriptions, About::defaultDescriptions("2019"));
    EXPECT_NE(defaulted.descriptions[1].find("2019"), std::string::npos);
    // A null icon is replaced with an image, not left null.
    ASSERT_TRUE(defaulted.appIconImage);
}

TEST(AboutTests, AnApplicationWithoutIconGetsAnEmptyImage)
{
    kykit::libraryBundle(); // found through the real main bundle before it is swapped
    auto folder = testing_support::makeTempDir("iconless");
    testing_support::writeFile(folder / "Info.json", R"({"CFBundleName": "Plain"})");
    // The main bundle becomes a folder whose Info.json has a name and no icon.
    testing_support::ScopedEnvironmentVariable mainBundle("BIVISTA_MAIN_BUNDLE", folder.c_str());

    About about(nullptr, std::nullopt, "2020", url("https://example.com/egg.png"));
    ASSERT_TRUE(about.appIconImage);
    // Alpha 0 at the first pixel shows the fallback is a transparent image.
    EXPECT_EQ(about.appIconImage->pixelAt(0, 0).a, 0);
    // The third paragraph takes the application's name from CFBundleName.
    EXPECT_NE(about.descriptions[2].find("Plain"), std::string::npos);
}
