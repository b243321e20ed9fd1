/*
 * Tests AboutViewController in a Qt-backed window, presented full screen in a navigation
 * controller over a plain base controller. Shown settles by pumping Qt events around one turn of a
 * ManualRunLoop, so work posted to the main queue runs and its drawing is delivered. FakeSource
 * gives the hidden picture's reader a serial queue owned by the test and counts reads; its drain
 * pushes an empty sync block through that queue so earlier reads have finished, then pumps events.
 * Checks read the controller's exposed views, frames and drawn pixels, and three screenshots are
 * saved along the way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "Kykit2/interface/AboutViewController.h"
#include "Kykit2/services/Localization.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UINavigationController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "support/interface/QtTestSupport.h"
#include "support/RecordingURLOpener.h"

using namespace uikit;
using kykit::About;
using kykit::AboutViewController;

namespace {

std::string aboutText(const char* key)
{
    return kykit::libraryLocalizedString(key, "About");
}

// Each pixel gets the bytes 0, 0, 255, 255. In the blue, green, red, alpha order that png() in the
// banner tests writes, this is opaque red, which the hidden-picture test confirms from the middle
// pixel.
foundation::Data redPicturePNG()
{
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 40 * 30; ++i)
        pixels.insert(pixels.end(), {0, 0, 255, 255});
    // The encoded data is dereferenced, so PNG encoding must succeed.
    return *UIImage::make(40, 30, 1, std::move(pixels))->pngData();
}

// The hidden picture's source for a test: answers with `body`, counts the reads, on a serial
// queue of the test's own that a barrier drains.
struct FakeSource {
    std::shared_ptr<foundation::DispatchQueue> queue = foundation::DispatchQueue::create("about-test-reads");
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    // Copied into each closure when source() is called, so changing body afterwards does not
    // affect a source already handed out.
    std::expected<foundation::Data, foundation::NSError> body;

    explicit FakeSource(std::expected<foundation::Data, foundation::NSError> answer) : body(std::move(answer)) {}

    AboutViewController::EasterEggSource source() const
    {
        // The closure holds its own copy of the shared counter, so reads stay countable through
        // the FakeSource even after the closure has been copied into the controller.
        return {[reads = reads, body = body](const foundation::URL&) {
                    ++*reads;
                    return body;
                },
            queue};
    }
    void drain() const
    {
        // On a serial queue an empty synchronous block returns only after every block queued
        // before it has run.
        queue->sync([] {});
        // Then Qt events are pumped, so that whatever the reads posted back is processed before
        // the test looks.
        testing_support::pumpEvents();
    }
};

// An about screen in a navigation controller, presented full screen in a window of that size.
struct Shown {
    // The comma expression creates the Qt application first; members initialise in declaration
    // order, so this must stay above the window members.
    bool application = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> base = std::make_shared<UIViewController>();
    std::shared_ptr<AboutViewController> screen;
    std::shared_ptr<UINavigationController> navigation;

    Shown(std::shared_ptr<AboutViewController> about, CGSize size = {390, 844}) : screen(std::move(about))
    {
        window->setFrame({0, 0, size.width, size.height});
        window->setRootViewController(base);
        window->makeKeyAndVisible();
        navigation = UINavigationController::make(screen);
        // Full screen, so the screen's view fills the window and tests can compare frames against
        // the window size.
        navigation->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
        base->present(navigation, Animated::no);
        // Settling here means layout is done before any test reads a frame.
        settle();
    }

    void settle()
    {
        testing_support::pumpEvents();
        // One run-loop turn between two pumps: queued main-queue work such as the presentation
        // runs, then its Qt events are delivered.
        loop.advance(1);
        testing_support::pumpEvents();
    }

    // A nullptr target converts into window coordinates, which click expects.
    CGPoint inWindow(UIView& view, CGPoint point) const { return view.convertPoint(point, nullptr); }

    void click(CGPoint at)
    {
        // Coordinates are truncated to whole pixels by the int conversion.
        QTest::mouseClick(window->widget(), Qt::LeftButton, {}, QPoint(int(at.x), int(at.y)));
        testing_support::pumpEvents();
    }

    QImage grab()
    {
        testing_support::pumpEvents();
        return window->widget()->grab().toImage();
    }
};

void tapIcon(Shown& shown, int times)
{
    auto icon = shown.screen->appIconImageView();
    // The point (60, 60) is the centre of the 120-point icon that the first test measures.
    const CGPoint centre = shown.inWindow(*icon, {60, 60});
    for (int i = 0; i < times; ++i)
        shown.click(centre);
}

void saveShot(Shown& shown, const std::string& name)
{
    auto picture = shown.window->snapshot();
    ASSERT_TRUE(picture);
    testing_support::saveScreenshot(*picture, name);
}

} // namespace

TEST(AboutViewControllerTests, WithoutAnAboutItShowsTheLibrarysOwnContent)
{
    // Without an About the screen falls back to the library's default content, with the year 2008.
    Shown shown(AboutViewController::make(std::nullopt, AboutViewController::CloseButton::hidden));
    auto& screen = *shown.screen;
    EXPECT_EQ(screen.title(), aboutText("About"));
    EXPECT_FALSE(screen.navigationItem().rightBarButtonItem()) << "no Done without the close button";
    EXPECT_EQ(screen.about().yearMadeIn, "2008");

    auto icon = screen.appIconImageView();
    EXPECT_EQ(icon->image(), About::libraryDefault().appIconImage);
    // An exact corner radius: the 1e-9 tolerance only allows for floating-point noise.
    EXPECT_NEAR(icon->layer().cornerRadius(), 26.844, 1e-9);
    const CGRect iconFrame = icon->convertRect(icon->bounds(), screen.view().get());
    EXPECT_NEAR(iconFrame.width, 120, 1e-6);
    EXPECT_NEAR(iconFrame.height, 120, 1e-6);
    // Adding 60, half the 120-point width, gives the icon's centre.
    EXPECT_NEAR(iconFrame.x + 60, screen.view()->bounds().width / 2, 0.5) << "centred";
    EXPECT_NEAR(iconFrame.y, screen.view()->safeAreaInsets().top + 20, 0.5) << "20 under the top of the safe area";

    EXPECT_EQ(screen.subtitleLabel()->text(), "Made by Vantrel");
    auto arranged = screen.descriptionStack()->arrangedSubviews();
    // Three default paragraphs followed by the last description line make four arranged views.
    ASSERT_EQ(arranged.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto label = std::dynamic_pointer_cast<UILabel>(arranged[i]);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), About::libraryDefault().descriptions[i]);
    }
    auto last = screen.lastDescriptionLabel();
    EXPECT_EQ(arranged[3], last);
    EXPECT_EQ(last->text(), aboutText("description-4-other-apps"));
    const NSRange link = last->attributedText().rangeOfString(aboutText("description-4-other-apps-underlined-text"));
    // NSNotFound here means the underlined text is not part of the last line at all.
    ASSERT_NE(link.location, NSNotFound);
    EXPECT_EQ(last->attributedText().attributesAt(link.location).underlineStyle, NSUnderlineStyle::single);
    EXPECT_EQ(last->attributedText().attributesAt(link.location).foregroundColor, screen.view()->tintColor());

    // Every line is inside the window, none cut: the stack keeps 30 points a side.
    for (const auto& view : arranged) {
        // Each view must stay within 30 points of both window edges, be at least as tall as its
        // text needs at its width, and end above the 844-point bottom.
        const CGRect frame = view->convertRect(view->bounds(), shown.window.get());
        EXPECT_GE(frame.x, 30 - 0.5);
        EXPECT_LE(frame.x + frame.width, 390 - 30 + 0.5);
        EXPECT_GE(view->frame().height, view->intrinsicContentSizeForWidth(view->frame().width).height - 0.5);
        EXPECT_LE(frame.y + frame.height, 844);
    }
    EXPECT_TRUE(screen.easterEggImageView()->isHidden());
    saveShot(shown, "about-screen.png");
}

TEST(AboutViewControllerTests, AnEmptyParagraphListLeavesOnlyTheLastLineAndDoneCloses)
{
    // A null icon and no paragraphs: only the last line should remain in the stack.
    About about(nullptr, std::vector<std::string>{}, "2019", *foundation::URL::parse("https://example.com/egg.png"));
    Shown shown(AboutViewController::make(about, AboutViewController::CloseButton::shown));
    auto arranged = shown.screen->descriptionStack()->arrangedSubviews();
    ASSERT_EQ(arranged.size(), 1u);
    EXPECT_EQ(arranged.front(), shown.screen->lastDescriptionLabel());

    auto done = shown.screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->systemItem(), UIBarButtonItem::SystemItem::done);
    auto bar = shown.navigation->navigationBar();
    ASSERT_EQ(bar->rightButtons().size(), 1u);
    auto button = bar->rightButtons()[0];
    EXPECT_EQ(button->currentTitle(), "Done");
    // Clicks the centre of the bar's Done button, so the button's own action is exercised rather
    // than the item called directly.
    shown.click(shown.inWindow(*button, {button->bounds().width / 2, button->bounds().height / 2}));
    shown.settle();
    EXPECT_FALSE(shown.base->presentedViewController()) << "Done dismissed the screen";
}

TEST(AboutViewControllerTests, TheMakersLineShrinksToStayOnOneLine)
{
    Shown shown(AboutViewController::make(std::nullopt, AboutViewController::CloseButton::hidden), {130, 600});
    auto subtitle = shown.screen->subtitleLabel();
    // A 130-point window leaves a 90-point-wide label, 20 points each side.
    EXPECT_NEAR(subtitle->frame().width, 130 - 40, 0.5);
    EXPECT_EQ(subtitle->numberOfLines(), 1);
    // The text is drawn below 14 points so it fits on its single line, but still above 6.
    EXPECT_LT(subtitle->drawnPointSize(), 14) << "narrower than the line at 14 points";
    EXPECT_GT(subtitle->drawnPointSize(), 6);
}

TEST(AboutViewControllerTests, TheUnderlinedWordsOpenTheMakersStorePage)
{
    testing_support::RecordingURLOpener opener;
    opener.install();
    Shown shown(AboutViewController::make(std::nullopt, AboutViewController::CloseButton::hidden));
    auto last = shown.screen->lastDescriptionLabel();
    // The link is drawn in the tint colour; tap the middle of its ink.
    const QImage picture = shown.grab();
    const UIColor tint = shown.screen->view()->tintColor();
    // The box starts inverted, so the first matching pixel sets all four edges; right stays -1 if
    // no pixel matches.
    int left = picture.width(), top = picture.height(), right = -1, bottom = -1;
    const CGRect box = last->convertRect(last->bounds(), nullptr);
    for (int y = int(box.y); y < int(box.y + box.height); ++y)
        for (int x = int(box.x); x < int(box.x + box.width); ++x) {
            const QColor p = picture.pixelColor(x, y);
            // A pixel counts as link ink when its blue and green are within 0.15 of the tint and
            // its red is under 0.3; only the label's own rectangle is searched.
            if (std::abs(p.blueF() - tint.blue) < 0.15 && std::abs(p.greenF() - tint.green) < 0.15 && p.redF() < 0.3) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    ASSERT_GE(right, 0) << "the link is drawn in the tint colour";
    // The link may wrap: its ink's left and bottom edges meet in the start of its last line.
    shown.click({double(left + 4), double(bottom - 5)});
    ASSERT_EQ(opener.opened().size(), 1u);
    // The opened address must contain the same query fragment that the developer page address
    // carries.
    EXPECT_NE(opener.opened().front().find("ct=ky-about"), std::string::npos) << opener.opened().front();

    // The label's top-left corner belongs to the plain text, so clicking it must open nothing
    // more.
    shown.click(shown.inWindow(*last, {4, 4}));
    EXPECT_EQ(opener.opened().size(), 1u) << "the rest of the line is no link";
    opener.uninstall();
}

TEST(AboutViewControllerTests, FiveTapsOnTheIconShowTheHiddenPicture)
{
    FakeSource fake(redPicturePNG());
    Shown shown(AboutViewController::make(std::nullopt, AboutViewController::CloseButton::hidden, fake.source()));
    tapIcon(shown, 4);
    // Draining after four taps proves that no read is merely pending.
    fake.drain();
    EXPECT_EQ(*fake.reads, 0) << "four taps do nothing";
    tapIcon(shown, 1);
    fake.drain();
    EXPECT_EQ(*fake.reads, 1);
    auto egg = shown.screen->easterEggImageView();
    EXPECT_FALSE(egg->isHidden());
    ASSERT_TRUE(egg->image());
    EXPECT_EQ(egg->image()->pixelWidth(), 40);
    // The picture's frame equals the view's bounds, not the full window or the scrolled content.
    EXPECT_EQ(egg->frame(), shown.screen->view()->bounds()) << "over the whole visible area";

    const QImage picture = shown.grab();
    // x = 195 is the middle of the 390-point window.
    const QColor middle = picture.pixelColor(195, picture.height() / 2);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
    saveShot(shown, "about-hidden-picture.png");

    // Taps still reach the icon under the picture: another series reads again.
    shown.loop.advance(1);
    tapIcon(shown, 5);
    fake.drain();
    EXPECT_EQ(*fake.reads, 2);
}

TEST(AboutViewControllerTests, WhatIsNoPictureLeavesTheScreenAsItWas)
{
    // A connection failure with code -1004 stands for a read that returns an error instead of
    // data.
    const auto failure = foundation::NSError::withDescription("NSURLErrorDomain", -1004, "Could not connect to the server.");
    struct Case {
        const char* name;
        std::expected<foundation::Data, foundation::NSError> body;
    } const cases[] = {
        {"an HTML page", foundation::Data{'<', 'h', 't', 'm', 'l', '>', '<', '/', 'h', 't', 'm', 'l', '>'}},
        {"an empty body", foundation::Data{}},
        {"a failed read", std::unexpected(failure)},
    };
    // Each case gets a fresh source and screen, so reads start at zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource fake(c.body);
        Shown shown(AboutViewController::make(std::nullopt, AboutViewController::CloseButton::hidden, fake.source()));
        // The screen is grabbed before the taps and must match pixel for pixel after the failed
        // read.
        const QImage before = shown.grab();
        tapIcon(shown, 5);
        fake.drain();
        EXPECT_EQ(*fake.reads, 1);
        EXPECT_TRUE(shown.screen->easterEggImageView()->isHidden());
        EXPECT_FALSE(shown.screen->easterEggImageView()->image());
        EXPECT_EQ(shown.grab(), before) << "nothing changed on screen";
    }
}

TEST(AboutViewControllerTests, AScreenGoneBeforeTheReadIsLeftAlone)
{
    // Without Shown, the Qt application and a run loop must be set up by hand.
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    FakeSource fake(redPicturePNG());
    auto screen = AboutViewController::make(std::nullopt, AboutViewController::CloseButton::hidden, fake.source());
    (void)screen->view();
    // The view is loaded first; suspending the queue keeps the read from running before the screen
    // is released.
    fake.queue->suspend();
    screen->loadEasterEggImage();
    std::weak_ptr<AboutViewController> weak = screen;
    // This drops the last strong reference, so expiry proves the queued read holds the screen only
    // weakly.
    screen.reset();
    EXPECT_TRUE(weak.expired()) << "the pending read does not keep the screen";
    fake.queue->resume();
    // After resuming, the queued block runs but reads stays 0: the source is not called once the
    // screen is gone.
    fake.drain();
    EXPECT_EQ(*fake.reads, 0);
}

TEST(AboutViewControllerTests, AShortWindowScrollsToTheLastLine)
{
    // A 360-point window is shorter than the default content, so it must scroll.
    Shown shown(AboutViewController::make(std::nullopt, AboutViewController::CloseButton::hidden), {390, 360});
    auto scroller = shown.screen->scrollView();
    auto last = shown.screen->lastDescriptionLabel();
    ASSERT_GT(scroller->contentSize().height, scroller->bounds().height) << "the content is taller than the window";
    const auto bottomInWindow = [&] { return last->convertRect(last->bounds(), nullptr).y + last->bounds().height; };
    EXPECT_GT(bottomInWindow(), 360) << "the last line starts out of sight";

    // The wheel, as a person scrolls, well past the end.
    for (int turn = 0; turn < 20; ++turn)
        pointer::wheel(*shown.window, {195, 200}, -120, Qt::NoModifier);
    // Twenty wheel notches of -120 scroll down well past the end; the offset must clamp at its
    // maximum rather than overshoot.
    shown.settle();
    EXPECT_EQ(scroller->contentOffset().y, scroller->maximumContentOffset().y);
    // The last line ends at least 20 points above the window's bottom edge, its margin.
    EXPECT_LE(bottomInWindow(), 360 - 20 + 0.5) << "scrolled to the end, the last line shows with its margin";
    EXPECT_EQ(shown.screen->easterEggImageView()->frame(), shown.screen->view()->bounds())
        << "the hidden picture covers what is visible, not the scrolled content";
    saveShot(shown, "about-screen-short-window-scrolled.png");
}
