/*
 * Tests an about page built declaratively and hosted in a window through HostedView. The checks
 * cover four things: the icon's size relative to the window, a system-background view reaching
 * past the safe area, a link line that opens the developer page on every click, and five taps on
 * the icon reading a hidden picture through FakePictures. The helpers find the icon by comparing
 * image pointers with one shared image and tap its centre in window coordinates. Tests that
 * install a LogCapture count its records and uninstall it at their end.
 */
#include <gtest/gtest.h>

#include "DeclarativeFixture.h"
#include "Kykit2/interface/AboutUsView.h"
#include "Kykit2/services/Localization.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/UIImageView.h"
#include "support/LogCapture.h"

using kykit::AboutUsView;
using kykit_testing::all;
using kykit_testing::HostedView;
using kykit_testing::labelWithText;
using kykit_testing::windowFrame;

namespace {

// The whole address the link must hand to the opener; the test compares complete strings, so any
// change to its query part fails it.
const std::string kDeveloperPage = "https://apps.vantrel.com/developer/id1451207734?at=1l3vpXj&pt=118207458&ct=ky-about";

// Looks keys up in the library's "About" table, so expected texts follow the active localisation
// rather than fixed English.
std::string aboutText(const char* key)
{
    return kykit::libraryLocalizedString(key, "About");
}

uikit::UIImagePtr icon()
{
    // A function-local static, so every call returns the same image pointer; iconView relies on
    // that pointer equality to find the icon.
    static const auto image = uikit::UIImage::fromPNG(kykit_testing::pngOf({0.1, 0.4, 0.9, 1}, 64));
    return image;
}

// The default address is https; the non-https test passes its own. The parse result is
// dereferenced, so the address must parse.
kykit::About about(const std::string& egg = "https://www.vantrel.com/egg.png")
{
    return kykit::About(icon(), std::vector<std::string>{"Bivista Pro records two cameras at once.", "Made in 2019."}, "2019",
        *foundation::URL::parse(egg));
}

std::shared_ptr<uikit::UIImageView> iconView(HostedView& f)
{
    // Returns the first image view showing exactly icon(), or nullptr when the page shows it
    // nowhere.
    for (const auto& view : all<uikit::UIImageView>(f.top()->view()))
        if (view->image() == icon())
            return view;
    return nullptr;
}

// Five taps is the default because that is the series that starts a read; the tests pass fewer to
// show that nothing happens.
void tapIcon(HostedView& f, int times = 5)
{
    auto view = iconView(f);
    // In a void helper this ASSERT only leaves the helper, so the calling test runs on and its
    // later expectations report the failure.
    ASSERT_TRUE(view);
    const auto frame = windowFrame(*view);
    // Each tap is a separate click at the centre of the icon's window frame; the settle afterwards
    // lets the work those taps queued run.
    for (int i = 0; i < times; ++i)
        pointer::click(*f.window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
    f.settle();
}

} // namespace

TEST(AboutUsViewTests, TheIconSideIsThreeTenthsOfTheSmallerSide)
{
    // Portrait and landscape, so the smaller side is the width once and the height once: 375 x 667
    // gives 0.3 * 375 = 112.5 points.
    for (const auto size : {uikit::CGSize{375, 667}, uikit::CGSize{667, 375}}) {
        HostedView f(AboutUsView(about(), kykit_testing::FakePictures().source()), size);
        const auto space = f.controller->view()->bounds().size();
        auto view = iconView(f);
        ASSERT_TRUE(view);
        const double side = 0.3 * std::min(space.width, space.height);
        EXPECT_NEAR(view->bounds().size().width, side, 0.5) << size.width << " x " << size.height;
        EXPECT_NEAR(view->bounds().size().height, side, 0.5);
        EXPECT_TRUE(labelWithText(f.top()->view(), aboutText("Made by Vantrel")));
        // The paragraphs are expected joined by a blank line, with a trailing newline.
        EXPECT_TRUE(labelWithText(f.top()->view(), "Bivista Pro records two cameras at once.\n\nMade in 2019.\n"));
    }
}

TEST(AboutUsViewTests, TheSystemBackgroundFillsThePageUnderTheSafeArea)
{
    HostedView f(AboutUsView(about(), kykit_testing::FakePictures().source()));
    // With 47 points above and 34 below, a background that stopped at the safe area would be 81
    // points shorter than the window and fail the frame match.
    f.window->setSafeAreaInsets({47, 0, 34, 0});
    f.settle();
    // The hosting screen paints its own view white: only the page's views count.
    std::vector<uikit::UIViewPtr> backgrounds;
    for (const auto& view : all<uikit::UIView>(f.controller->view()))
        if (view != f.controller->view() && view->backgroundColor() == uikit::UIColor::systemBackground())
            backgrounds.push_back(view);
    ASSERT_FALSE(backgrounds.empty());
    const auto window = f.window->bounds();
    // Only one of the system-background views needs a window frame equal to the window's bounds.
    const bool coversWindow = std::ranges::any_of(backgrounds, [&](const auto& view) { return windowFrame(*view) == window; });
    EXPECT_TRUE(coversWindow) << "from the top edge to the bottom edge, insets included";
}

TEST(AboutUsViewTests, TheWholeLinkLineOpensTheMakersPageEachTime)
{
    HostedView f(AboutUsView(about(), kykit_testing::FakePictures().source()));
    auto line = labelWithText(f.top()->view(), aboutText("description-4-1") + aboutText("description-4-2"));
    ASSERT_TRUE(line);
    const auto frame = windowFrame(*line);
    // Four points in from the left edge lands on the first, unlinked-looking half of the line;
    // clicking twice checks that each click opens the page again.
    f.click({frame.x + 4, frame.y + frame.height / 2});
    f.click({frame.x + 4, frame.y + frame.height / 2});
    EXPECT_EQ(f.opener.opened(), (std::vector<std::string>{kDeveloperPage, kDeveloperPage})) << "the plain half too";
}

TEST(AboutUsViewTests, FiveTapsFetchOffTheMainThreadAndOnlyADecodedPictureOpensTheSheet)
{
    kykit_testing::FakePictures pictures;
    auto capture = testing_support::LogCapture::install();
    HostedView f(AboutUsView(about(), pictures.source()));
    tapIcon(f, 4);
    pictures.drain();
    // Four taps finish no series, so nothing reaches the picture source.
    EXPECT_EQ(*pictures.reads, 0) << "four taps do nothing";

    *pictures.answer = foundation::Data{'<', 'h', 't', 'm', 'l', '>'};
    // The bytes just set are HTML, which does not decode as a picture; holding the source keeps
    // the read pending while the next eleven taps arrive.
    pictures.hold();
    tapIcon(f, 1);
    tapIcon(f);
    tapIcon(f);
    pictures.release();
    pictures.drain();
    // Taps 5, 10 and 15 each complete a series, yet only one read ran, because the later series
    // came while the first read was pending.
    EXPECT_EQ(*pictures.reads, 1) << "one read at a time";
    f.settle();
    EXPECT_EQ(f.top(), f.controller) << "data that are no picture open nothing";
    // The failed decode leaves exactly one log record.
    EXPECT_EQ(capture->records().size(), 1u) << ::testing::PrintToString(capture->messages());

    *pictures.answer = kykit_testing::pngOf({1, 0, 0, 1});
    // Now a real PNG: the next series must read again, and the decoded picture opens a sheet.
    tapIcon(f);
    pictures.drain();
    f.advance(1);
    EXPECT_EQ(*pictures.reads, 2) << "the next five taps try again";
    ASSERT_NE(f.top(), f.controller) << "a picture opens the sheet";
    EXPECT_EQ(all<uikit::UIImageView>(f.top()->view()).size(), 1u);
    // The read ran on the source's queue, not on the main thread.
    EXPECT_FALSE(*pictures.readOnMain);

    // After the sheet is closed, a further series neither reads again nor opens anything, as the
    // next expectations require.
    f.top()->dismiss(uikit::Animated::no);
    f.advance(1);
    tapIcon(f);
    pictures.drain();
    f.advance(1);
    EXPECT_EQ(*pictures.reads, 2) << "a picture once held is never fetched again";
    EXPECT_EQ(f.top(), f.controller);
    capture->uninstall();
}

TEST(AboutUsViewTests, AHiddenPictureAddressThatIsNotHttpsIsNeverRead)
{
    kykit_testing::FakePictures pictures;
    auto capture = testing_support::LogCapture::install();
    // An http address: five taps must leave the source unread, open nothing and log one record.
    HostedView f(AboutUsView(about("http://www.vantrel.com/egg.png"), pictures.source()));
    tapIcon(f);
    pictures.drain();
    f.settle();
    EXPECT_EQ(*pictures.reads, 0);
    EXPECT_EQ(f.top(), f.controller);
    EXPECT_EQ(capture->records().size(), 1u);
    capture->uninstall();
}
