/*
 * Screenshot tests that build a settings screen in a window, lay it out, probe a few views and
 * pixels, then save a snapshot as a PNG. The first test shows every row and section kind on one
 * screen. Its app banner's pictures are generated PNGs written ahead of time into an image
 * downloader's disk cache, keyed by the SHA-256 hex of each URL. That test then resizes the window
 * to the table's full height. The second test clicks the share row and checks the activity sheet
 * it presents. Each test installs a URL opener at its start and uninstalls it at its end.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTest>

#include <cmath>

#include "Kykit2/interface/AppBannerCell.h"
#include "Kykit2/interface/ImageExtensions.h"
#include "Kykit2/interface/SettingsViewController.h"
#include "Kykit2/interface/UnderlinedFooterView.h"
#include "Kykit2/services/Localization.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/UIActivityViewController.h"
#include "platform/uikit/interface/UINavigationController.h"
#include "platform/uikit/interface/UISwitch.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "support/TempHome.h"
#include "support/interface/QtTestSupport.h"
#include "support/RecordingURLOpener.h"

using namespace uikit;
using kykit::SettingsItem;
using kykit::SettingsSection;

namespace {

// A picture drawn pixel by pixel: `colour(x, y)` gives straight RGB in 0…1 for each pixel.
template <class Colour>
std::string picture(int width, int height, Colour colour)
{
    // Normalised coordinates run from 0 up to (n-1)/n, because each position is divided by the
    // full width or height.
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const UIColor c = colour(double(x) / width, double(y) / height);
            // Writes blue first, then green, red and an opaque alpha. Channels are truncated, so
            // 1.0 gives 255 and 0.5 gives 127.
            pixels.insert(pixels.end(), {std::uint8_t(c.blue * 255), std::uint8_t(c.green * 255), std::uint8_t(c.red * 255), 255});
        }
    // Built at scale 1, PNG-encoded, and returned as a byte string ready for writeFile.
    auto data = UIImage::make(width, height, 1, std::move(pixels))->pngData();
    return std::string(data->begin(), data->end());
}

// A row with a switch at its end, as the program's own switch rows show it.
class SwitchCell : public UITableViewCell {
public:
    SwitchCell(Private, CellStyle style, std::string id) : UITableViewCell(Private{}, style, std::move(id))
    {
        // The switch is added at construction, so it exists before any row's configure closure
        // reaches it.
        contentView()->addSubview(m_switch);
    }
    const std::shared_ptr<UISwitch>& uiSwitch() const { return m_switch; }
    void layoutSubviews() override
    {
        UITableViewCell::layoutSubviews();
        const CGRect content = contentView()->bounds();
        // Pins the switch 16 points from the content view's right edge and centres it vertically.
        m_switch->setFrame({content.maxX() - 16 - UISwitch::kSize.width, (content.height - UISwitch::kSize.height) / 2, 0, 0});
    }

private:
    std::shared_ptr<UISwitch> m_switch = UISwitch::make();
};

class SectionHeader : public UITableViewHeaderFooterView {
public:
    // Needs only a constructor; it serves as the header class token for the header-and-footer
    // section.
    SectionHeader(Private, std::string id) : UITableViewHeaderFooterView(Private{}, std::move(id)) {}
};

} // namespace

TEST(SettingsScreenshotTests, EveryRowKindOnOneScreen)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    testing_support::RecordingURLOpener opener;
    opener.install();

    // The banner's pictures come from a downloader of the test's own, found in its disk cache.
    auto folder = testing_support::makeTempDir("banner-pictures");
    auto queue = foundation::DispatchQueue::create("banner pictures");
    ImageDownloader::Configuration configuration;
    configuration.diskCacheFolder = folder;
    configuration.queue = queue;
    ImageDownloader downloader(configuration);
    // The banner cell uses this downloader; it is reset to null at the end, because the downloader
    // is a local destroyed with the test.
    kykit::AppBannerCell::setImageDownloader(&downloader);
    auto cache = [&](const std::string& url, const std::string& bytes) {
        // The file name is the lowercase hex SHA-256 of the URL text, the key under which the
        // downloader is expected to find it in its cache folder.
        const auto key = QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha256).toHex().toStdString();
        testing_support::writeFile(folder / key, bytes);
    };
    kykit::AppInfo lumenote;
    lumenote.id = "lumenote";
    lumenote.appStoreId = "1461207395";
    lumenote.name = "Lumenote";
    lumenote.slogan = "Voice notes that write themselves down";
    // Checked later as the banner strip's background: 0xF2, 0xB1, 0x34.
    lumenote.tint = "F2B134";
    lumenote.bannerURL = "https://www.vantrel.com/apps/lumenote/banner.jpg";
    lumenote.iconURL = "https://www.vantrel.com/apps/lumenote/icon.png";
    // A 700×290 gradient with a sine ripple, so the cover shows a varied picture.
    cache(lumenote.bannerURL, picture(700, 290, [](double x, double y) {
        const double wave = 0.5 + 0.5 * std::sin(x * 9 + y * 3);
        return UIColor{0.95 - 0.25 * y, 0.55 + 0.2 * wave * (1 - y), 0.2 + 0.3 * x, 1};
    }));
    cache(lumenote.iconURL, picture(114, 114, [](double x, double y) {
        const double d = std::hypot(x - 0.5, y - 0.5);
        // A white disc of radius 0.28 of the side, centred on a tint-coloured field.
        return d < 0.28 ? UIColor{1, 1, 1, 1} : UIColor{0.95, 0.69, 0.2, 1};
    }));

    auto switchRow = [](const char* identifier, const char* text, bool on) {
        // The static cast holds because the row registers SwitchCell as its cell class. The switch
        // is set without animation so the snapshot shows its final state.
        return SettingsItem::customCell(identifier, kykit::CellClass::of<SwitchCell>(), [text, on](std::shared_ptr<UITableViewCell> cell) {
            cell->textLabel()->setText(text);
            std::static_pointer_cast<SwitchCell>(cell)->uiSwitch()->setOn(on, Animated::no);
            return cell;
        });
    };
    auto footnote = [](std::shared_ptr<UITableViewHeaderFooterView> view) {
        // The cast relies on the footer class below being UnderlinedFooterView. The quoted phrase
        // is underlined in blue, with a null third field.
        std::static_pointer_cast<kykit::UnderlinedFooterView>(view)->configure("Read how we keep your recordings private.",
            {kykit::UnderlinedText{"keep your recordings private", UIColor{0, 122.0 / 255, 1, 1}, nullptr}});
        return view;
    };
    auto header = [](std::shared_ptr<UITableViewHeaderFooterView> view) {
        view->textLabel()->setText("EXTRAS FROM A HEADER VIEW");
        return view;
    };
    const auto footer = kykit::HeaderFooterClass::of<kykit::UnderlinedFooterView>();
    auto tile = kykit::filled(UIColor{0.35, 0.34, 0.84, 1}, {24, 24});
    // Rounds a 24-point tile with radius 5.5 and centres it on a clear 32-point canvas, the same
    // layout the about icon uses.
    auto custom = kykit::centered(*kykit::filled(UIColor::clear(), {32, 32}), *kykit::roundedCorners(*tile, 5.5));
    // Six sections cover each section kind. The last one is untitled and empty, showing that it
    // still lays out.
    kykit::Settings settings({
        SettingsSection::custom("Camera", {switchRow("saveComposite", "Save composite video", true),
                                              switchRow("saveBackCam", "Save back camera video", false),
                                              SettingsItem::list("Resolution", {"720p", "1080p", "4K"}, 1)}),
        SettingsSection::share({SettingsItem::share("1528364017"), SettingsItem::review("1528364017"),
            SettingsItem::email("help@vantrel.com")}),
        SettingsSection::about({SettingsItem::about(kykit::About(nullptr, std::nullopt, "2019", *foundation::URL::parse(
                                    "https://www.vantrel.com/egg.png"))),
            SettingsItem::termsOfUse(*foundation::URL::parse("https://www.vantrel.com/terms")),
            SettingsItem::privacyPolicy(*foundation::URL::parse("https://www.vantrel.com/privacy")), SettingsItem::ourApps(),
            SettingsItem::appBanner(lumenote)}),
        SettingsSection::customFooter("Privacy", {SettingsItem::customPrivacyPolicy()}, footer, footnote),
        SettingsSection::customHeaderFooter({SettingsItem::custom("tips", "Tips and tricks", custom),
                                                SettingsItem::customGenerator("advanced", [] { return nullptr; }, "Advanced", nullptr)},
            kykit::HeaderFooterClass::of<SectionHeader>(), header, footer, footnote),
        SettingsSection::custom("", {}),
    });

    auto scene = UIWindowScene::make({}, nullptr);
    auto window = UIWindow::make(scene);
    auto screen = std::make_shared<kykit::SettingsViewController>(settings, kykit::SettingsViewController::CloseButton::shown);
    // A 2000-point height leaves room for the whole table before it is measured.
    window->setFrame({0, 0, 390, 2000});
    window->setRootViewController(UINavigationController::make(screen));
    window->makeKeyAndVisible();
    // Runs the downloader's queue and advances the loop, so the cached banner pictures reach the
    // cell before layout.
    loop.drain({queue});
    loop.advance(1);
    window->layoutIfNeeded();

    // Fit the window to the whole table, so the picture shows every row and the footer.
    auto table = screen->tableView();
    const double top = table->convertRect(table->bounds(), nullptr).y;
    // The height becomes the table's top in window coordinates plus its content height, rounded
    // up. For example, a top of 91 and content of 1820.4 give 1912.
    window->setFrame({0, 0, 390, std::ceil(top + table->contentSize().height)});
    loop.advance(1);
    window->layoutIfNeeded();

    // Section 2 is the about section, and row 4 is its fifth item, the app banner.
    auto banner = std::dynamic_pointer_cast<kykit::AppBannerCell>(table->cellForRow({2, 4}));
    ASSERT_TRUE(banner);
    ASSERT_TRUE(banner->coverImageView()->image());
    // The tint "F2B134" parsed into components.
    EXPECT_EQ(banner->infoView()->backgroundColor(), (UIColor{0xF2 / 255.0, 0xB1 / 255.0, 0x34 / 255.0, 1}));
    const auto footerBox = screen->footerLabel()->convertRect(screen->footerLabel()->bounds(), nullptr);
    // Allows half a point of rounding at the window's bottom edge.
    EXPECT_LE(footerBox.maxY(), window->bounds().height + 0.5) << "the version footer is in the picture";

    auto shot = window->snapshot();
    ASSERT_TRUE(shot);
    // Pixel probes: the strip under the banner is the tint, and the card's outer corner is cut.
    const double scale = shot->scale();
    const auto strip = banner->infoView()->convertRect(banner->infoView()->bounds(), nullptr);
    // Samples 4 points in from the strip's left edge at mid-height, converted to pixels; only red
    // and green are compared with the tint.
    const auto inStrip = shot->pixelAt(int((strip.x + 4) * scale), int((strip.midY()) * scale));
    EXPECT_EQ(inStrip.r, 0xF2);
    EXPECT_EQ(inStrip.g, 0xB1);
    // Half a point in from the bottom-left corner, where rounding lets the background show
    // through.
    const auto corner = shot->pixelAt(int((strip.x + 0.5) * scale), int((strip.maxY() - 0.5) * scale));
    EXPECT_NE(corner, inStrip) << "the rounded bottom-left corner shows the cell behind it";
    testing_support::saveScreenshot(*shot, "settings-every-row-kind.png");

    // Detaches the local downloader before it is destroyed.
    kykit::AppBannerCell::setImageDownloader(nullptr);
    opener.uninstall();
}

TEST(SettingsScreenshotTests, TheShareSheetRisesOverTheScreen)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    testing_support::RecordingURLOpener opener;
    opener.install();
    auto scene = UIWindowScene::make({}, nullptr);
    auto window = UIWindow::make(scene);
    // Two sections: share and review rows, then an about section with the our-apps row.
    auto screen = std::make_shared<kykit::SettingsViewController>(
        kykit::Settings({SettingsSection::share({SettingsItem::share("1528364017"), SettingsItem::review("1528364017")}),
            SettingsSection::about({SettingsItem::ourApps()})}),
        kykit::SettingsViewController::CloseButton::shown);
    window->setFrame({0, 0, 390, 844});
    window->setRootViewController(UINavigationController::make(screen));
    window->makeKeyAndVisible();
    loop.advance(1);
    window->layoutIfNeeded();

    auto table = screen->tableView();
    // Row 0 of section 0 is the share row, taken in window coordinates; the click lands 60 points
    // in from its left edge, at its vertical middle.
    const CGRect row = table->convertRect(table->rectForRow({0, 0}), nullptr);
    QTest::mouseClick(window->widget(), Qt::LeftButton, {}, QPoint(int(row.x + 60), int(row.midY())));
    // Delivers the Qt click, then advances the loop and lays out so the presentation completes
    // before it is inspected.
    testing_support::pumpEvents();
    loop.advance(1);
    window->layoutIfNeeded();
    // The share row must have presented an activity sheet.
    auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    std::vector<std::string> offered;
    for (const auto& type : sheet->availableActivityTypes())
        offered.push_back(type.rawValue);
    EXPECT_EQ(offered.front(), "copyToPasteboard");
    // An open-in-browser action is offered because the shared item is a URL.
    EXPECT_NE(std::ranges::find(offered, "openInBrowser"), offered.end()) << "the link is a URL";
    auto shot = window->snapshot();
    ASSERT_TRUE(shot);
    testing_support::saveScreenshot(*shot, "settings-share-sheet.png");
    opener.uninstall();
}
