/*
 * Tests the settings data model. Each row kind's title and icon come either from the library's
 * localized "Settings" table and bundled kit images, or from the caller. Rows compare equal by
 * identifier within the custom kinds and by title otherwise. Sections report their titles and
 * rows, and the about icon is built from the application bundle's icon. The last test points the
 * main bundle elsewhere through an environment variable, so the library bundle must be resolved
 * before that happens.
 */
#include <gtest/gtest.h>

#include "Kykit2/interface/ImageExtensions.h"
#include "Kykit2/interface/Settings.h"
#include "Kykit2/services/LibraryBundle.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/ScopedEnvironmentVariable.h"
#include "platform/uikit/UIScreen.h"
#include "support/TempHome.h"
#include "support/interface/QtTestSupport.h"

using kykit::SettingsItem;
using kykit::SettingsSection;
using uikit::UIImage;
using uikit::UIImagePtr;

namespace {

// Looks the key up in the library's "Settings" string table.
std::string settingsText(const char* key)
{
    return kykit::libraryLocalizedString(key, "Settings");
}

// Dereferences the parse result unchecked, so only well-formed URL text may be passed.
foundation::URL url(const char* text)
{
    return *foundation::URL::parse(text);
}

// Builds an About value for the about row from fixed test values: a 2×2 image, no text lines, a
// string and a URL.
kykit::About about()
{
    return kykit::About(UIImage::blank(2, 2, 1), std::vector<std::string>{}, "2019", url("https://www.vantrel.com/egg.png"));
}

// Two distinct cell classes let the equality test show that cells sharing an identifier are equal
// even when their classes differ.
class Row : public uikit::UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
};

class OtherRow : public uikit::UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
};

// Used only as a HeaderFooterClass token for the footer-bearing sections.
class Footer : public uikit::UITableViewHeaderFooterView {
public:
    using UITableViewHeaderFooterView::UITableViewHeaderFooterView;
};

// Compares images by pixel width and raw bytes, so two separately loaded copies of one kit image
// match; a null on either side gives false.
bool samePicture(const UIImagePtr& a, const UIImagePtr& b)
{
    return a && b && a->pixelWidth() == b->pixelWidth() && a->pixels() == b->pixels();
}

} // namespace

TEST(SettingsModelTests, EveryRowKindHasItsTitleAndIcon)
{
    testing_support::ensureQtApplication();
    auto ownIcon = UIImage::blank(3, 3, 1);
    // The shared empty image is expected as the icon of every row that has neither its own icon
    // nor a kit icon.
    const auto empty = SettingsItem::emptyImage();
    struct Case {
        const char* name;
        SettingsItem item;
        std::string title;
        std::string kitIcon; // "" when the icon is not one of the kit's
        UIImagePtr icon;     // when not a kit icon: the icon itself
    } cases[] = {
        {"custom", SettingsItem::custom("tips", "Tips", ownIcon), "Tips", "", ownIcon},
        {"customGenerator", SettingsItem::customGenerator("more", [] { return nullptr; }, "More", ownIcon), "More", "", ownIcon},
        {"customCell", SettingsItem::customCell("switch", kykit::CellClass::of<Row>(), nullptr), "", "", empty},
        {"share", SettingsItem::share("123"), settingsText("share"), "share", nullptr},
        {"review", SettingsItem::review("123"), settingsText("review-on-app-store"), "review", nullptr},
        {"email", SettingsItem::email("help@vantrel.com"), settingsText("email-feedback"), "email", nullptr},
        {"termsOfUse", SettingsItem::termsOfUse(url("https://www.vantrel.com/terms")), settingsText("terms-of-use"), "terms", nullptr},
        {"privacyPolicy", SettingsItem::privacyPolicy(url("https://www.vantrel.com/privacy")), settingsText("privacy-policy"),
            "privacy", nullptr},
        {"appBanner", SettingsItem::appBanner(kykit::AppInfo{}), "", "", empty},
        {"list", SettingsItem::list("Quality", {"High", "Low"}, 1), "Quality", "", empty},
        {"customPrivacyPolicy", SettingsItem::customPrivacyPolicy(), settingsText("privacy-policy"), "privacy", nullptr},
        {"ourApps", SettingsItem::ourApps(), settingsText("our-apps"), "our-apps", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item.title(), c.title);
        // A row named by a table key with a kit icon must not come out with an empty title.
        EXPECT_FALSE(c.title.empty() && c.kitIcon.size()) << "the table holds the key";
        const auto icon = c.item.icon();
        // icon() never returns null; a row without an icon gets the empty image instead.
        ASSERT_TRUE(icon) << "never none";
        if (c.kitIcon.empty()) {
            // Pointer equality: the caller's own image object, or the shared empty image, is
            // returned.
            EXPECT_EQ(icon, c.icon);
        } else {
            // Kit icons are compared by pixels, because each lookup may load a fresh image object.
            EXPECT_TRUE(samePicture(icon, kykit::namedImage(c.kitIcon, *kykit::libraryBundle())));
            EXPECT_EQ(icon->width(), 32) << "the kit's icons share the about icon's 32-point box";
        }
    }
    // Guards against a lookup that just echoes its key, which would let every title comparison
    // above pass trivially.
    EXPECT_NE(settingsText("share"), "share") << "an English text of its own";

    // The about row and the about section are titled by the same key of the table "About".
    const std::string aboutTitle = kykit::libraryLocalizedString("About", "About");
    EXPECT_EQ(SettingsItem::about(about()).title(), aboutTitle);
    EXPECT_EQ(SettingsSection::about({}).title(), aboutTitle);

    // An unknown kit name yields the very same empty image object, not a new one.
    EXPECT_EQ(SettingsItem::kitIcon("no-such-icon"), empty) << "a missing kit image is the empty image";
    EXPECT_EQ(SettingsItem::custom("bare", "Bare", nullptr).icon(), empty);
    // Four zero bytes: a single fully transparent pixel.
    EXPECT_EQ(empty->pixels(), std::vector<std::uint8_t>(4, 0)) << "no content";
}

TEST(SettingsModelTests, RowsAreEqualByIdentifierWithinTheCustomKindsAndByTitleOtherwise)
{
    const auto icon = UIImage::blank(1, 1, 1);
    struct Case {
        const char* name;
        SettingsItem a;
        SettingsItem b;
        bool equal;
    } cases[] = {
        {"two shares of different applications", SettingsItem::share("1"), SettingsItem::share("2"), true},
        {"custom and generator with one title", SettingsItem::custom("a", "Same", icon),
            SettingsItem::customGenerator("b", nullptr, "Same", icon), true},
        {"two customs with one identifier", SettingsItem::custom("a", "One", icon), SettingsItem::custom("a", "Two", icon), true},
        {"two customs with one title", SettingsItem::custom("a", "Same", icon), SettingsItem::custom("b", "Same", icon), false},
        {"two cells", SettingsItem::customCell("a", kykit::CellClass::of<Row>(), nullptr),
            SettingsItem::customCell("b", kykit::CellClass::of<Row>(), nullptr), false},
        {"two cells with one identifier", SettingsItem::customCell("a", kykit::CellClass::of<Row>(), nullptr),
            SettingsItem::customCell("a", kykit::CellClass::of<OtherRow>(), nullptr), true},
        {"a cell and a banner, both untitled", SettingsItem::customCell("a", kykit::CellClass::of<Row>(), nullptr),
            SettingsItem::appBanner(kykit::AppInfo{}), true},
        {"privacy and custom privacy", SettingsItem::privacyPolicy(url("https://a.b/p")), SettingsItem::customPrivacyPolicy(), true},
        {"share and review", SettingsItem::share("1"), SettingsItem::review("1"), false},
        {"two lists", SettingsItem::list("A", {}, std::nullopt), SettingsItem::list("B", {}, std::nullopt), false},
    };
    // Both orders are checked so equality is symmetric. A custom row and a generator row are
    // different kinds and match on the title "Same". Two customs with that title but different
    // identifiers do not match, and an untitled cell and banner match on their empty titles.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(SettingsModelTests, SectionsGiveTheirTitlesAndRows)
{
    const std::vector<SettingsItem> rows{SettingsItem::share("1"), SettingsItem::ourApps()};
    // The identity closure serves as both the header and footer configurator.
    auto configure = [](std::shared_ptr<uikit::UITableViewHeaderFooterView> view) { return view; };
    auto footer = kykit::HeaderFooterClass::of<Footer>();
    struct Case {
        const char* name;
        SettingsSection section;
        std::string title;
    } cases[] = {
        {"custom", SettingsSection::custom("Camera", rows), "Camera"},
        {"customFooter", SettingsSection::customFooter("Links", rows, footer, configure), "Links"},
        {"customHeaderFooter", SettingsSection::customHeaderFooter(rows, footer, configure, footer, configure), ""},
        {"share", SettingsSection::share(rows), settingsText("section-share")},
        {"about", SettingsSection::about(rows), kykit::libraryLocalizedString("About", "About")},
    };
    // Only the header-and-footer section has no title; the share and about sections take theirs
    // from the localized tables.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.section.title(), c.title);
        // Rows come back unchanged and in order.
        EXPECT_EQ(c.section.items(), rows);
    }
    // Same guard against the lookup echoing its key.
    EXPECT_NE(settingsText("section-share"), "section-share");
    // A default Settings has no sections, and `sections` is a plain vector that callers may append
    // to, even with an untitled empty section.
    EXPECT_TRUE(kykit::Settings().sections.empty());
    kykit::Settings settings({SettingsSection::share(rows)});
    settings.sections.push_back(SettingsSection::custom("", {}));
    EXPECT_EQ(settings.sections.size(), 2u);
}

TEST(SettingsModelTests, TheAboutIconIsTheApplicationsIconRoundedOnAClearCanvas)
{
    testing_support::ensureQtApplication();
    // The about icon is a 32-point square, so at scale 2 it should measure 64 × 64 pixels.
    const double scale = uikit::UIScreen::main().scale();
    const int side = int(32 * scale);
    // Converts point coordinates to pixel coordinates by truncating, e.g. 4.2 points at scale 2
    // reads pixel 8.
    auto pixel = [&](const UIImagePtr& image, double x, double y) { return image->pixelAt(int(x * scale), int(y * scale)); };

    // The test program's bundle is the application's, with its 60-point icon (a deep blue tile).
    auto icon = SettingsItem::aboutIcon();
    ASSERT_EQ(icon->pixelWidth(), side);
    ASSERT_EQ(icon->pixelHeight(), side);
    EXPECT_EQ(icon->scale(), scale);
    // The icon is a 24-point tile centred in the 32-point canvas, so it spans 4 to 28 points.
    // Point 2 lies in the clear margin.
    EXPECT_EQ(pixel(icon, 2, 2).a, 0) << "the clear canvas";
    // (4.2, 4.2) lies inside the tile's square but is cut away by the rounded corner.
    EXPECT_EQ(pixel(icon, 4.2, 4.2).a, 0) << "the rounded corner of the icon";
    EXPECT_EQ(pixel(icon, 5, 16).a, 255) << "the icon, 4 points in";
    // y = 29 is past the tile's lower edge at 28.
    EXPECT_EQ(pixel(icon, 16, 29).a, 0) << "past the icon's 24 points";
    // 27.5 is just inside the tile's right edge at 28.
    EXPECT_EQ(pixel(icon, 27.5, 16).a, 255);

    // A bundle without icons: the bare canvas.
    auto bare = testing_support::makeTempDir("bare-bundle");
    // The bundle holds only a version entry and no icons.
    testing_support::writeFile(bare / "Info.json", R"({"CFBundleShortVersionString": "1.2"})");
    (void)kykit::libraryBundle(); // found beside the program before the main bundle moves
    // From here to the end of the test, the main bundle is the bare folder.
    testing_support::ScopedEnvironmentVariable mainBundle("BIVISTA_MAIN_BUNDLE", bare.c_str());
    auto canvas = SettingsItem::aboutIcon();
    ASSERT_EQ(canvas->pixelWidth(), side);
    // With no icon found, the result is a side × side canvas of all-zero RGBA bytes, e.g. 64 × 64
    // × 4 zeros at scale 2.
    EXPECT_EQ(canvas->pixels(), std::vector<std::uint8_t>(std::size_t(side) * side * 4, 0)) << "fully transparent";
}
