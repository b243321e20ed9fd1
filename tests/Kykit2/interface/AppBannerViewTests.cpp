/*
 * Tests the app banner view in an offscreen window: its tinted row and header text, the card's
 * width limit and rounded corners, and the order and thread of its two picture reads. It also
 * covers how it sizes those pictures, how it skips a non-https address, and that a reply arriving
 * after the view has left does nothing. FakePictures stands in for the network. The tests
 * alternate draining its queue and settling the window, because a reply reaches the main queue
 * only after a drain and shows only after a settle. The last test saves screenshots of the about
 * page and a settings list.
 */
#include <gtest/gtest.h>

#include "DeclarativeFixture.h"
#include "Kykit2/interface/AboutUsView.h"
#include "Kykit2/interface/AppBannerView.h"
#include "Kykit2/interface/SettingsAboutSection.h"
#include "Kykit2/interface/SettingsShareSection.h"
#include "Kykit2/services/ScopedEnvironmentVariable.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/UIImageView.h"
#include "support/LogCapture.h"

using kykit::AppBannerView;
using kykit_testing::all;
using kykit_testing::HostedView;
using kykit_testing::windowFrame;

namespace {

const std::string kIcon = "https://www.vantrel.com/lumenote/icon.png";
const std::string kCover = "https://www.vantrel.com/lumenote/cover.png";

// Builds the banner's app info with both picture addresses set; callers vary only the tint, which
// defaults to a readable hex colour.
kykit::AppInfo family(std::optional<std::string> tint = "F2B134")
{
    kykit::AppInfo info;
    info.appStoreId = "1461207395";
    info.name = "Lumenote";
    info.slogan = "Voice notes that write themselves down";
    info.tint = std::move(tint);
    info.iconURL = kIcon;
    info.bannerURL = kCover;
    return info;
}

// The views painted in `color`, widest first.
std::vector<uikit::UIViewPtr> painted(HostedView& f, uikit::UIColor color)
{
    std::vector<uikit::UIViewPtr> found;
    for (const auto& view : all<uikit::UIView>(f.top()->view()))
        if (view->backgroundColor() == color)
            found.push_back(view);
    // Sorts by bounds width, largest first, so index 0 is the widest view in that colour, which
    // the tests take as the card's row or the cover.
    std::ranges::sort(found, std::greater{}, [](const auto& v) { return v->bounds().size().width; });
    return found;
}

std::size_t picturesShown(HostedView& f)
{
    std::size_t count = 0;
    for (const auto& view : all<uikit::UIImageView>(f.top()->view()))
        count += view->image() != nullptr;
    return count;
}

} // namespace

TEST(AppBannerViewTests, TheRowTakesTheTintAndAnUnreadableTintGivesBlackLogged)
{
    // Each case pairs a tint with the row colour it must give and the number of log records
    // construction must write; hex components are scaled to 0…1, so 0xF2 becomes 242/255 ≈ 0.949.
    struct Case {
        const char* name;
        std::optional<std::string> tint;
        uikit::UIColor row;
        std::size_t logged;
    } cases[] = {
        {"tint", "F2B134", {0xF2 / 255.0, 0xB1 / 255.0, 0x34 / 255.0, 1}, 0},
        {"no tint", std::nullopt, uikit::UIColor::black(), 0},
        {"unreadable", "not a colour", uikit::UIColor::black(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Installed just before construction and removed right after it, so only records written
        // while the banner is built are counted.
        auto capture = testing_support::LogCapture::install();
        AppBannerView banner(family(c.tint), kykit_testing::FakePictures().source());
        EXPECT_EQ(capture->records().size(), c.logged);
        capture->uninstall();
        EXPECT_EQ(banner.tintColor, c.row);
        EXPECT_TRUE(banner.headerText.starts_with("Hope you try this app "));
        // The prefix is 22 characters long, so substr(22) leaves only the trailing emoji, which
        // must be one of the header's known choices.
        EXPECT_TRUE(std::ranges::find(AppBannerView::headerEmoji(), banner.headerText.substr(22)) != AppBannerView::headerEmoji().end())
            << banner.headerText;
    }
}

TEST(AppBannerViewTests, TheCardIsAtMost375WideAndTakesLessWhenOffered)
{
    const uikit::UIColor tint{0xF2 / 255.0, 0xB1 / 255.0, 0x34 / 255.0, 1};
    // A 667-wide host still gives a 375-wide card; a 300-wide host is narrower than that limit, so
    // the card takes all 300.
    for (const auto& [width, expected] : {std::pair{667.0, 375.0}, std::pair{300.0, 300.0}}) {
        HostedView f(AppBannerView(family(), kykit_testing::FakePictures().source()), {width, 500});
        auto rows = painted(f, tint);
        ASSERT_FALSE(rows.empty());
        EXPECT_NEAR(rows[0]->bounds().size().width, expected, 0.5) << width;

        // The card's corners are cut round with a radius of 10: a point 1.5 in from the corner
        // lies outside the arc, one 6 in lies inside.
        auto covers = painted(f, swiftui::Color::gray());
        ASSERT_FALSE(covers.empty());
        const auto cover = windowFrame(*covers[0]);
        auto shot = f.window->snapshot();
        ASSERT_TRUE(shot);
        auto at = [&](double x, double y) {
            // Snapshot lookups are in device pixels, so point coordinates are multiplied by the
            // image's scale first.
            return shot->pixelAt(static_cast<int>(x * shot->scale()), static_cast<int>(y * shot->scale()));
        };
        // The middle of the gray cover gives the fill colour to compare against; with the arc's
        // centre at (10, 10), the point 1.5 in is about 12.0 away and outside, the point 6 in
        // about 5.7 away and inside.
        const auto gray = at(cover.x + cover.width / 2, cover.y + cover.height / 2);
        EXPECT_NE(at(cover.x + 1.5, cover.y + 1.5), gray) << "the corner is cut";
        EXPECT_EQ(at(cover.x + 6, cover.y + 6), gray);
    }
}

TEST(AppBannerViewTests, TheIconThenTheCoverAreFetchedOneAtATimeAndReplaceTheGrayFills)
{
    kykit_testing::FakePictures pictures;
    *pictures.answer = kykit_testing::pngOf({0, 0.6, 0.3, 1});
    // Blocks the picture queue before any read is posted, so the first checks see the view before
    // any reply.
    pictures.hold();
    HostedView f(AppBannerView(family(), pictures.source()));
    EXPECT_EQ(picturesShown(f), 0u) << "gray fills at first";
    EXPECT_FALSE(painted(f, swiftui::Color::gray()).empty());
    pictures.release();
    // Only one read has run here, because the cover's read is posted only once the icon's reply
    // has been handled on the main queue.
    pictures.drain();
    EXPECT_EQ(*pictures.reads, 1) << "the cover waits for the icon";
    f.settle();
    pictures.drain();
    f.settle();
    EXPECT_EQ(*pictures.addresses, (std::vector<std::string>{kIcon, kCover}));
    EXPECT_EQ(picturesShown(f), 2u);
    EXPECT_TRUE(painted(f, swiftui::Color::gray()).empty());
    // No read ran on the thread that built the FakePictures; all ran on its queue.
    EXPECT_FALSE(*pictures.readOnMain);
}

TEST(AppBannerViewTests, TheIconIsStretchedToItsSquareAndTheCoverFilledInProportion)
{
    // A picture twice as wide as high: filling a square in proportion would make it 76 wide.
    std::vector<std::uint8_t> pixels(16 * 8 * 4, 255);
    // Every byte is 255, so the 16 by 8 picture is opaque white, and its 2:1 shape lets the test
    // tell stretching from filling in proportion.
    kykit_testing::FakePictures pictures;
    *pictures.answer = *uikit::UIImage::make(16, 8, 1, pixels)->pngData();
    HostedView f(AppBannerView(family(), pictures.source()));
    // Two rounds: the first reads and shows the icon, the second the cover that waits for it.
    for (int i = 0; i < 2; ++i) {
        pictures.drain();
        f.settle();
    }
    ASSERT_EQ(picturesShown(f), 2u);
    auto rows = painted(f, uikit::UIColor{0xF2 / 255.0, 0xB1 / 255.0, 0x34 / 255.0, 1});
    ASSERT_FALSE(rows.empty());
    const auto row = windowFrame(*rows[0]);
    std::vector<uikit::CGSize> inRow, outside;
    for (const auto& view : all<uikit::UIImageView>(f.top()->view())) {
        const auto frame = windowFrame(*view);
        // An image view whose vertical middle lies inside the tinted row is taken as the icon; any
        // other is taken as the cover.
        const bool inside = frame.midY() > row.y && frame.midY() < row.maxY();
        (inside ? inRow : outside).push_back(view->bounds().size());
    }
    ASSERT_EQ(inRow.size(), 1u);
    EXPECT_EQ(inRow[0], (uikit::CGSize{AppBannerView::kIconSide, AppBannerView::kIconSide}));
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_DOUBLE_EQ(outside[0].width, 2 * outside[0].height) << "the cover keeps its proportions";
}

TEST(AppBannerViewTests, AnAddressThatIsNotHttpsIsNotReadAndTheCoverStillIs)
{
    kykit_testing::FakePictures pictures;
    *pictures.answer = kykit_testing::pngOf({0, 0.6, 0.3, 1});
    auto info = family();
    // A file address instead of https: the banner must skip it and log once, yet still read the
    // cover.
    info.iconURL = "file:///etc/passwd";
    auto capture = testing_support::LogCapture::install();
    HostedView f(AppBannerView(info, pictures.source()));
    // Three rounds give any further read more than enough chances to show up.
    for (int i = 0; i < 3; ++i) {
        pictures.drain();
        f.settle();
    }
    EXPECT_EQ(*pictures.addresses, (std::vector<std::string>{kCover}));
    EXPECT_EQ(picturesShown(f), 1u);
    EXPECT_EQ(capture->records().size(), 1u);
    capture->uninstall();
}

TEST(AppBannerViewTests, APictureThatArrivesAfterTheViewLeftIsDropped)
{
    kykit_testing::FakePictures pictures;
    *pictures.answer = foundation::Data{'n', 'o'}; // would be logged by a placed view
    // Held so the icon's read cannot run until the banner has been replaced by plain text.
    pictures.hold();
    HostedView f(AppBannerView(family(), pictures.source()));
    f.controller->setRootView(swiftui::Text("gone"));
    f.settle();
    // Installed only after the banner is gone, so any record would have to come from the late
    // reply.
    auto capture = testing_support::LogCapture::install();
    pictures.release();
    pictures.drain();
    f.settle();
    // A single read: the dropped icon reply never led to the cover being requested.
    EXPECT_EQ(*pictures.reads, 1);
    EXPECT_TRUE(capture->records().empty()) << "the reply found no view and did nothing";
    capture->uninstall();
}

TEST(DeclarativeKitScreenshots, TheAboutPageAndASettingsListWithBothSections)
{
    testing_support::ScopedEnvironmentVariable mail("BIVISTA_CANSENDMAIL", "1");
    kykit_testing::FakePictures pictures;
    *pictures.answer = kykit_testing::pngOf({0.2, 0.5, 0.9, 1}, 32);
    auto icon = uikit::UIImage::fromPNG(kykit_testing::pngOf({0.95, 0.45, 0.2, 1}, 120));
    kykit::About about(icon, std::nullopt, "2019", *foundation::URL::parse("https://www.vantrel.com/egg.png"));
    {
        // Each HostedView lives in its own block, so its window is hidden and its URL opener
        // uninstalled before the next one is built.
        HostedView f(kykit::AboutUsView(about, pictures.source()));
        auto shot = f.window->snapshot();
        ASSERT_TRUE(shot);
        testing_support::saveScreenshot(*shot, "kit-about-us-view.png");
    }
    {
        // A 1000-high window leaves room for both sections; the banner in the about section reads
        // its pictures through the same fake.
        HostedView f(swiftui::List(kykit::SettingsAboutSection(about, foundation::URL::parse("https://www.vantrel.com/terms"),
                                       foundation::URL::parse("https://www.vantrel.com/privacy"), family(), pictures.source()),
                         kykit::SettingsShareSection("1528364017", "1528364017", "help@vantrel.com")),
            {375, 1000});
        for (int i = 0; i < 3; ++i) {
            pictures.drain();
            f.settle();
        }
        // No gray fill left means both banner pictures were read and shown before the screenshot.
        EXPECT_TRUE(painted(f, swiftui::Color::gray()).empty()) << "the banner's pictures arrived";
        auto shot = f.window->snapshot();
        ASSERT_TRUE(shot);
        testing_support::saveScreenshot(*shot, "kit-declarative-settings.png");
    }
}
