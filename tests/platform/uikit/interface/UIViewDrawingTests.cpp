/*
 * Checks that what a window draws, and where it sends touches, follow from transforms, corner
 * radii, borders, clipping, alpha, tint, safe area, animations and rasterisation. The Shown helper
 * builds a 200 by 200 key window with a white root view and adds coloured views to it. Each test
 * then reads single pixels from a fresh snapshot of the window. Animation tests create a
 * ManualRunLoop before any views, so time only moves when the test advances it. CountingView
 * counts its draw calls, which shows which views are painted again and which are reused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "platform/uikit/interface/UIImageView.h"
#include "platform/uikit/interface/UIView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "platform/uikit/interface/detail/Animator.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

using Pixel = UIImage::Pixel;
// Opaque pixels that views coloured red, blue and white show in a snapshot, written in
// UIImage::Pixel's member order.
constexpr Pixel kRed{0, 0, 255, 255};
constexpr Pixel kBlue{255, 0, 0, 255};
constexpr Pixel kWhite{255, 255, 255, 255};

struct Shown {
    // Declared first so that it is initialised first: the QApplication exists before the scene,
    // window and controller below are made. The comma expression runs the call and then stores
    // true.
    bool qt = (testing_support::ensureQtApplication(), true);
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();

    Shown()
    {
        // The window is sized before it becomes visible, and the root is white, so any pixel that
        // no added view covers reads as kWhite.
        window->setFrame({0, 0, 200, 200});
        root->view()->setBackgroundColor(UIColor::white());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // Puts a plain coloured view straight under the root controller's view and returns it, so the
    // test can change it afterwards.
    std::shared_ptr<UIView> add(CGRect frame, UIColor color)
    {
        auto view = UIView::make(frame);
        view->setBackgroundColor(color);
        root->view()->addSubview(view);
        return view;
    }
    // Each call takes a new snapshot, so a test must call it again after changing a view to see
    // the change.
    std::shared_ptr<const UIImage> picture() { return window->snapshot(); }
};

} // namespace

TEST(UIViewDrawingTests, ATurnedViewPaintsAboutItsCentreAndTakesTouchesThroughTheInverse)
{
    Shown shown;
    // A wide red bar with a blue right end, turned a quarter: it stands upright, the blue end below.
    auto bar = shown.add({50, 90, 100, 20}, {1, 0, 0, 1});
    // The bar's centre is (100, 100). The end covers x 80 to 100 of the bar's own 100 by 20
    // bounds, so before the turn it sits 30 to 50 points right of that centre.
    auto end = UIView::make({80, 0, 20, 20});
    end->setBackgroundColor({0, 0, 1, 1});
    bar->addSubview(end);
    // A quarter turn maps a bar offset (dx, dy) from the centre to (-dy, dx) on screen, so the
    // right end swings below. The frame then reports the turned box, 20 wide and 100 tall.
    bar->setTransform(CGAffineTransform::rotation(std::numbers::pi / 2));
    EXPECT_NEAR(bar->frame().width, 20, 1e-9);
    EXPECT_NEAR(bar->frame().height, 100, 1e-9);

    auto picture = shown.picture();
    // (100, 60) is 40 above the centre. The inverse turn takes that to bar offset (-40, 0), which
    // is bar x 10, inside the red.
    EXPECT_EQ(picture->pixelAt(100, 60), kRed) << "upright now: red above the centre";
    // (60, 100) is 40 left of the centre. That maps to 40 below the bar's middle, beyond its
    // 20-point height.
    EXPECT_EQ(picture->pixelAt(60, 100), kWhite) << "nothing where the bar lay before the turn";
    EXPECT_EQ(picture->pixelAt(100, 142), kBlue) << "its subview turned with it, to the lower end";

    // Hit testing goes through the turn.
    EXPECT_EQ(shown.window->hitTest({100, 142}, nullptr), end);
    // Hit testing maps each point through the inverse turn before checking bounds, so (60, 100)
    // misses the bar as the drawing does.
    EXPECT_EQ(shown.window->hitTest({100, 60}, nullptr), bar);
    EXPECT_NE(shown.window->hitTest({60, 100}, nullptr), bar);
    // Screen offset (0, 42) from the centre becomes bar offset (42, 0). Added to the bar's own
    // centre (50, 10), that gives (92, 10), inside the blue end.
    const CGPoint inBar = bar->convertPointFrom({100, 142}, nullptr);
    EXPECT_NEAR(inBar.x, 92, 1e-9);
    EXPECT_NEAR(inBar.y, 10, 1e-9);
}

TEST(UIViewDrawingTests, CornersBordersClippingAndAlphaShowInThePicture)
{
    Shown shown;
    // The card covers 20 to 120 on both axes, and its corner arcs have their centres 30 points in
    // from each edge.
    auto card = shown.add({20, 20, 100, 100}, {0, 0, 1, 1});
    card->layer().setCornerRadius(30);
    card->layer().setBorderWidth(4);
    card->layer().setBorderColor({1, 0, 0, 1});
    auto overhang = UIView::make({60, 60, 80, 80});
    overhang->setBackgroundColor({0, 1, 0, 1});
    card->addSubview(overhang);
    auto faded = shown.add({150, 150, 40, 40}, UIColor::black());
    faded->setAlpha(0.5);

    auto picture = shown.picture();
    // (22, 22) is card point (2, 2), about 40 points from the corner centre (30, 30). That is
    // outside the radius of 30.
    EXPECT_EQ(picture->pixelAt(22, 22), kWhite) << "the rounded corner leaves the background";
    // (70, 22) lies 2 points below the top edge, which is inside the 4-point border and clear of
    // the rounded corners.
    EXPECT_EQ(picture->pixelAt(70, 22), kRed) << "the border along the top";
    EXPECT_EQ(picture->pixelAt(40, 70), kBlue);
    // The overhang reaches screen 80 to 160, so (130, 130) lies outside the card. It can show
    // green only while clipping is off.
    EXPECT_EQ(picture->pixelAt(130, 130).g, 255) << "without clipping a subview shows past the corner";
    const auto grey = picture->pixelAt(170, 170);
    // Half-strength black over white gives 255 × 0.5 = 127.5 per channel, and the tolerance of 2
    // allows for rounding.
    EXPECT_NEAR(grey.r, 128, 2) << "half transparent black over white";

    card->setClipsToBounds(true);
    picture = shown.picture();
    // (117, 117) is card point (97, 97), 27 points from the corner centre (70, 70) on each axis,
    // about 38 away. That point is inside the square bounds but outside the rounded clip.
    EXPECT_EQ(picture->pixelAt(117, 117), kWhite) << "clipped to the rounded bounds";

    // Hidden, transparent or untouchable views take no touches.
    EXPECT_EQ(shown.window->hitTest({170, 170}, nullptr), faded);
    // At alpha 0.005 the view still covers the point, but hit testing passes over it to what lies
    // below.
    faded->setAlpha(0.005);
    EXPECT_NE(shown.window->hitTest({170, 170}, nullptr), faded);
    card->setUserInteractionEnabled(false);
    // With interaction off, the card and its subviews are skipped, so the point falls through to
    // the root view behind them.
    EXPECT_EQ(shown.window->hitTest({40, 40}, nullptr), shown.root->view());
}

TEST(UIViewDrawingTests, TintAndSafeAreaComeFromAbove)
{
    Shown shown;
    auto outer = shown.add({0, 0, 200, 100}, UIColor::clear());
    auto inner = UIView::make({10, 10, 50, 50});
    outer->addSubview(inner);
    // Neither inner nor outer has a tint yet, so the value comes from further up, ending at
    // kSystemBlue.
    EXPECT_EQ(inner->tintColor(), kSystemBlue);
    outer->setTintColor(UIColor::white());
    EXPECT_EQ(inner->tintColor(), UIColor::white());
    // A 1 by 1 black image marked as a template. Drawn in the 20 by 20 image view, its colour is
    // replaced by the tint.
    auto image = UIImage::make(1, 1, 1, {0, 0, 0, 255})->withRenderingMode(UIImage::RenderingMode::alwaysTemplate);
    auto icon = UIImageView::make(image);
    icon->setFrame({100, 50, 20, 20});
    // The tint is set before the icon joins, and the pixel still comes out red, so the icon takes
    // its tint from its new superview.
    outer->setTintColor(UIColor{1, 0, 0, 1});
    outer->addSubview(icon);
    EXPECT_EQ(shown.picture()->pixelAt(110, 60), kRed) << "a template image takes the tint";

    shown.window->setSafeAreaInsets({47, 0, 34, 0});
    // inner spans window y 10 to 60. The 47-point top inset overlaps its first 37 points, and it
    // ends far above the bottom inset, which starts at 200 - 34 = 166.
    EXPECT_EQ(inner->safeAreaInsets(), (UIEdgeInsets{37, 0, 0, 0})) << "the part of the top inset it lies under";
    EXPECT_EQ(shown.root->view()->safeAreaInsets(), (UIEdgeInsets{47, 0, 34, 0}));
}

TEST(UIViewDrawingTests, AnimationsMoveWhatIsDrawnOnThePlatformClockAndCompleteOnce)
{
    // Created before the views so that animations are timed by this loop, which only moves when
    // advance or runUntilIdle is called.
    foundation::ManualRunLoop loop;
    Shown shown;
    auto box = shown.add({0, 0, 50, 50}, UIColor::black());
    int completions = 0;
    bool finished = false;
    // Linear over 1 s: alpha goes from 1 to 0 and the centre from (25, 25) to (125, 25), so each
    // tenth of a second moves 10 points and removes 0.1 of alpha.
    UIView::animate(1.0, 0, UIViewAnimationOptions::curveLinear, [&] {
        box->setAlpha(0);
        box->setCenter({125, 25});
    }, [&](bool done) {
        ++completions;
        finished = done;
    });
    EXPECT_EQ(box->alpha(), 0) << "the model takes the final value at once";
    EXPECT_EQ(box->center(), (CGPoint{125, 25}));
    EXPECT_EQ(shown.picture()->pixelAt(25, 25).r, 0) << "the drawing has not moved yet";

    loop.advance(0.5);
    auto picture = shown.picture();
    // At 0.5 s the box is centred at (75, 25) with alpha 0.5, so black at half strength over white
    // gives a red component near 128.
    EXPECT_NEAR(picture->pixelAt(75, 25).r, 128, 10) << "half way, half faded, half moved";
    EXPECT_EQ(completions, 0);
    // 0.5 + 0.6 = 1.1 s, past the 1 s duration, so the completion has run once and with true.
    loop.advance(0.6);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finished);
    // No animation is left registered with the Animator once this one has finished.
    EXPECT_EQ(detail::Animator::movingCount(), 0u);
    EXPECT_EQ(shown.picture()->pixelAt(100, 25), kWhite) << "gone at the end";

    // Nothing to animate still completes, at the next turn.
    UIView::animate(0.3, [] {}, [&](bool) { ++completions; });
    // The completion is queued rather than run inside animate, so the count only changes once the
    // loop runs.
    EXPECT_EQ(completions, 1);
    loop.runUntilIdle();
    EXPECT_EQ(completions, 2);
}

TEST(UIViewDrawingTests, AChangeTooSmallToSeeIsAppliedAtOnceWithoutStoppingAnAnimationUnderWay)
{
    // A meter set many times a second to values a few hundredths of a point apart must not keep an
    // animation (a paint every frame) running; a change anyone can see still animates, and a tiny
    // change while the view is still on its way does not make it jump to the end.
    foundation::ManualRunLoop loop;
    // Every case below starts from the 50 by 50 box at the origin, fully opaque.
    Shown shown;
    auto box = shown.add({0, 0, 50, 50}, UIColor::black());
    struct Case {
        const char* name;
        std::function<void()> change;
        std::size_t moving;
    };
    // moving is the number of animations the Animator must count after the change. The first three
    // change by 0.05 points or a tenth of one 8-bit alpha step (0.1 / 255), too little to see in a
    // pixel. The half-point width and half alpha are visible, and the wider frame is expected to
    // start two animations.
    const Case cases[] = {
        {"a width a twentieth of a point wider", [&] { box->setFrame({0, 0, 50.05, 50}); }, 0},
        {"moved a twentieth of a point", [&] { box->setCenter({25.05, 25}); }, 0},
        {"alpha a tenth of a step lower", [&] { box->setAlpha(1 - 0.1 / 255); }, 0},
        {"a width half a point wider", [&] { box->setFrame({0, 0, 50.5, 50}); }, 2},
        {"half faded", [&] { box->setAlpha(0.5); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset is made outside animate, so it applies at once. The 0.2 s advance outlasts the
        // 0.1 s animation, so nothing is still moving when the next case starts.
        box->setFrame({0, 0, 50, 50});
        box->setAlpha(1);
        UIView::animate(0.1, 0, UIViewAnimationOptions::curveLinear, c.change, nullptr);
        EXPECT_EQ(detail::Animator::movingCount(), c.moving);
        loop.advance(0.2);
        EXPECT_EQ(detail::Animator::movingCount(), 0u);
    }

    box->setAlpha(1);
    // The centre goes from 25 to 125 over 1 s, so after 0.5 s the box is drawn around x 75.
    UIView::animate(1.0, 0, UIViewAnimationOptions::curveLinear, [&] { box->setCenter({125, 25}); }, nullptr);
    loop.advance(0.5);
    // The new target is only 0.05 from the model's 125, but 50 from where the box is drawn. The
    // box goes on from there rather than snapping to its end.
    UIView::animate(1.0, 0, UIViewAnimationOptions::curveLinear, [&] { box->setCenter({125.05, 25}); }, nullptr);
    EXPECT_EQ(detail::Animator::movingCount(), 1u) << "half way there: the rest of the way is animated";
    // The box is drawn around x 75, covering 50 to 100, so x 110 is still white.
    EXPECT_EQ(shown.picture()->pixelAt(110, 25), kWhite);
    // After 1.1 s more the box stands at 125.05, covering 100 to 150, so x 110 turns black.
    loop.advance(1.1);
    EXPECT_EQ(shown.picture()->pixelAt(110, 25).r, 0);
}

namespace {

// A square of one colour that counts how often it is drawn.
class CountingView : public UIView {
public:
    // Built through the UIView constructor that takes the Private tag, so tests make it with
    // std::make_shared directly.
    explicit CountingView(CGRect frame) : UIView(Private{}, frame) {}
    int draws = 0;
    UIColor fill = UIColor::black();
    // Fills only the rect it is asked to draw and counts each call. A test changes fill and then
    // calls setNeedsDisplay to have the new colour painted.
    void draw(CGRect rect) override
    {
        ++draws;
        UIGraphicsGetCurrentContext()->setFillColor(fill);
        UIGraphicsGetCurrentContext()->fill(rect);
    }
};

} // namespace

TEST(UIViewDrawingTests, AChangeInsideATurnedOrRasterisedViewRepaintsItsPainter)
{
    // The subview's own widget is hidden while an ancestor paints it: a change it makes must reach
    // the ancestor's widget, or the window keeps showing what it drew before.
    for (const bool rasterize : {false, true}) {
        SCOPED_TRACE(rasterize ? "rasterised" : "turned");
        Shown shown;
        // inner, 50 by 50 at (25, 25) in a 100 by 100 holder, covers the holder's centre. A turn
        // about that centre keeps it at screen (100, 100).
        auto holder = shown.add({50, 50, 100, 100}, UIColor::clear());
        auto inner = std::make_shared<CountingView>(CGRect{25, 25, 50, 50});
        holder->addSubview(inner);
        if (rasterize)
            holder->layer().setShouldRasterize(true);
        else
            holder->setTransform(CGAffineTransform::rotation(std::numbers::pi / 2));
        // pumpEvents lets the queued paint happen, so draws counts the painting done to show the
        // window the first time.
        testing_support::pumpEvents();
        const int before = inner->draws;
        EXPECT_GT(before, 0) << "shown through its ancestor";

        inner->fill = {0, 0, 1, 1};
        inner->setNeedsDisplay();
        testing_support::pumpEvents();
        EXPECT_GT(inner->draws, before) << "the window's picture is drawn again";
        // The point holds blue only if the ancestor's picture was rebuilt with the new fill.
        EXPECT_EQ(shown.picture()->pixelAt(100, 100), kBlue);
    }
}

TEST(UIViewDrawingTests, ARasterisedViewIsNotDrawnAgainWhenWhatLiesBeneathItChanges)
{
    Shown shown;
    // A full-window CountingView under everything. It draws black by default, so wherever the
    // rasterised view is clear, the red component reads 0.
    auto beneath = std::make_shared<CountingView>(CGRect{0, 0, 200, 200});
    shown.root->view()->addSubview(beneath);
    auto over = shown.add({50, 50, 100, 100}, UIColor::clear());
    // over is 100 by 100 at (50, 50), and inner sits at (25, 25) inside it, so inner is on screen
    // from 75 to 125.
    over->layer().setShouldRasterize(true);
    auto inner = std::make_shared<CountingView>(CGRect{25, 25, 50, 50});
    inner->fill = {1, 0, 0, 1};
    over->addSubview(inner);
    testing_support::pumpEvents();

    const int innerDraws = inner->draws, beneathDraws = beneath->draws;
    // Three repaints of what lies beneath, each let through by pumpEvents. beneath draws every
    // time, while the rasterised view keeps the picture it already has.
    for (int frame = 0; frame < 3; ++frame) {
        beneath->setNeedsDisplay();
        testing_support::pumpEvents();
    }
    EXPECT_EQ(beneath->draws, beneathDraws + 3);
    EXPECT_EQ(inner->draws, innerDraws) << "its picture is reused";
    auto picture = shown.picture();
    EXPECT_EQ(picture->pixelAt(100, 100), kRed) << "and shown where it was";
    // (60, 60) is over's point (10, 10), outside inner, where over's clear background lets beneath
    // show.
    EXPECT_EQ(picture->pixelAt(60, 60).r, 0) << "clear parts of it show what lies beneath";

    // Moving a subview, hiding it and taking it out each draw the picture again.
    inner->setFrame({0, 0, 50, 50});
    // inner now covers over's 0 to 50, screen 50 to 100, so (60, 60) is red in the next snapshot.
    EXPECT_EQ(shown.picture()->pixelAt(60, 60), kRed);
    inner->setHidden(true);
    EXPECT_EQ(shown.picture()->pixelAt(60, 60).r, 0);
    inner->setHidden(false);
    // It is shown again before being taken out, so when it is added back below it is visible.
    inner->removeFromSuperview();
    EXPECT_EQ(shown.picture()->pixelAt(60, 60).r, 0);

    // Turning rasterisation off gives the subviews their own widgets back.
    over->addSubview(inner);
    // inner keeps the frame set above, so the red at (60, 60) now comes from its own widget.
    over->layer().setShouldRasterize(false);
    EXPECT_TRUE(inner->widget()->isVisible());
    EXPECT_EQ(shown.picture()->pixelAt(60, 60), kRed);
}
