/*
 * Checks that a dark blur copies what lies behind it, blurs and darkens it, and refreshes that
 * copy on the run loop clock at most every tenth of a second. The copy refreshes only when
 * something behind has changed and the view is shown. A vibrancy view placed inside the blur lets
 * the blurred colours through its content without a copy of its own. The Fixture puts a red left
 * half and a blue right half in a 300 by 300 window, and at() pumps events before reading one
 * snapshot pixel.
 */
#include <gtest/gtest.h>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIVisualEffectView.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// Views need the QApplication before any of them is made, fixture members too.
struct QtFirst {
    QtFirst() { testing_support::ensureQtApplication(); }
};

// Derives from QtFirst so that the QApplication exists before loop, screen, left and right are
// initialised, since bases are built before members.
struct Fixture : QtFirst {
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    UIViewPtr left = UIView::make({0, 0, 150, 300});
    UIViewPtr right = UIView::make({150, 0, 150, 300});

    Fixture()
    {
        // The window is made in the body, after the members, and shown with events pumped, so the
        // first snapshot already shows both halves.
        window = UIWindow::make(UIWindowScene::make({}, nullptr));
        window->setFrame({0, 0, 300, 300});
        screen->view()->setBackgroundColor(UIColor::white());
        left->setBackgroundColor({1, 0, 0, 1});
        right->setBackgroundColor({0, 0, 1, 1});
        screen->view()->addSubview(left);
        screen->view()->addSubview(right);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        testing_support::pumpEvents();
    }
    UIImage::Pixel at(CGPoint p)
    {
        testing_support::pumpEvents();
        auto picture = window->snapshot();
        // Converts points to pixels with the snapshot's scale before reading.
        return picture->pixelAt(int(p.x * picture->scale()), int(p.y * picture->scale()));
    }
};

} // namespace

TEST(UIVisualEffectViewTests, ADarkBlurShowsWhatLiesBehindItBlurredAndDarkenedRefreshedTenTimesASecondAtMost)
{
    Fixture f;
    auto blur = UIBlurEffect::make(UIBlurEffectStyle::dark);
    auto effect = UIVisualEffectView::make(blur);
    // The effect covers x 50 to 250 and y 100 to 200, over both the red and the blue half.
    effect->setFrame({50, 100, 200, 100});
    // Its own content and a view above it are not part of what lies behind.
    auto content = UIView::make({0, 0, 10, 10});
    content->setBackgroundColor({0, 1, 0, 1});
    effect->contentView()->addSubview(content);
    // above lies at screen 240 to 250, 190 to 200, inside the effect's area. It is added after the
    // effect, so it sits in front of the blur.
    auto above = UIView::make({240, 190, 10, 10});
    above->setBackgroundColor({0, 1, 0, 1});
    f.screen->view()->addSubview(effect);
    f.screen->view()->addSubview(above);
    testing_support::pumpEvents();
    EXPECT_EQ(effect->backdropUpdateCount(), 1u) << "the first copy comes at once";

    // (70, 170) is in the red half, 20 points in from the effect's left edge and away from both
    // green squares.
    const auto red = f.at({70, 170});
    EXPECT_GT(red.r, 60);
    EXPECT_LT(red.r, 200) << "darkened";
    EXPECT_LT(red.g, 30) << "no green from the content or from the view above";
    EXPECT_LT(red.b, 40);
    const auto edge = f.at({150, 150});
    EXPECT_GT(edge.r, 25);
    EXPECT_GT(edge.b, 25) << "red and blue run together where they meet";
    const auto outside = f.at({20, 150});
    EXPECT_TRUE(outside.r == 255 && outside.g == 0 && outside.b == 0) << "nothing changes outside the view";

    // What lies behind changes: the copy follows at the next tenth of a second, not before.
    f.left->setBackgroundColor({0, 1, 0, 1});
    // Half the refresh interval has passed, so the blur still shows the old red.
    f.loop.advance(0.05);
    EXPECT_GT(f.at({70, 170}).r, 60);
    f.loop.advance(0.05);
    EXPECT_EQ(effect->backdropUpdateCount(), 2u);
    const auto green = f.at({70, 170});
    EXPECT_GT(green.g, 60);
    EXPECT_LT(green.r, 30);

    // Nothing new behind, or hidden: no work.
    f.loop.advance(1);
    EXPECT_EQ(effect->backdropUpdateCount(), 2u);
    // While the view is hidden, the change behind it starts no copy, however long the clock runs.
    effect->setHidden(true);
    f.left->setBackgroundColor({1, 0, 0, 1});
    f.loop.advance(1);
    EXPECT_EQ(effect->backdropUpdateCount(), 2u);
    effect->setHidden(false);
    f.loop.advance(0.1);
    // The change made while hidden is picked up within a tenth of a second of showing again.
    EXPECT_EQ(effect->backdropUpdateCount(), 3u);
}

TEST(UIVisualEffectViewTests, VibrantContentLetsTheBlurredColoursThrough)
{
    Fixture f;
    auto blur = UIBlurEffect::make(UIBlurEffectStyle::dark);
    auto effect = UIVisualEffectView::make(blur);
    effect->setFrame({0, 100, 150, 100});
    // The vibrancy view is built from the same blur and fills the effect's content.
    auto vibrancy = UIVisualEffectView::make(UIVibrancyEffect::make(blur));
    vibrancy->setFrame(effect->bounds());
    effect->contentView()->addSubview(vibrancy);
    // The grey square sits at screen 20 to 80, 120 to 180, over the red half. (50, 150) is inside
    // it, and (120, 150) is outside it, in plain blur.
    auto grey = UIView::make({20, 20, 60, 60});
    grey->setBackgroundColor(UIColor::withWhite(0.5, 1));
    vibrancy->contentView()->addSubview(grey);
    f.screen->view()->addSubview(effect);
    testing_support::pumpEvents();
    EXPECT_EQ(vibrancy->backdropUpdateCount(), 0u) << "vibrancy takes no copy of its own";

    const auto blurred = f.at({120, 150});
    const auto vibrant = f.at({50, 150});
    EXPECT_GT(vibrant.r, blurred.r) << "lighter than the blur";
    EXPECT_GT(vibrant.r, vibrant.g + 20) << "with the red behind showing through the grey";
}
