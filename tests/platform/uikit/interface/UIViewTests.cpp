/*
 * Checks basic view behaviour in and out of a window. The root view is laid out to the window's
 * size, appearance calls reach the root controller, and layout requests are batched. A label
 * measures and draws its text, a subview's widget outlives its superview, half-point lines stay
 * visible, and autoresizing masks resize subviews. HalfView and AppearanceLog are small subclasses
 * that record what the framework calls on them. Results are read from frames, counters and
 * snapshot pixels.
 */
#include <gtest/gtest.h>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// Places its one subview in its lower half, and counts its layout passes.
class HalfView : public UIView {
public:
    explicit HalfView(Private) : UIView(Private{}, {}) {}
    // The constructor needs the Private tag, so make() is how a test gets one.
    static std::shared_ptr<HalfView> make() { return std::make_shared<HalfView>(Private{}); }
    int passes = 0;
    // Runs on each layout pass and gives every subview the lower half of the current bounds. For
    // bounds of 390 by 844, that puts a subview at (0, 422), sized 390 by 422.
    void layoutSubviews() override
    {
        ++passes;
        for (auto& view : subviews())
            view->setFrame({0, bounds().height / 2, bounds().width, bounds().height / 2});
    }
};

// Records the controller calls it overrides, by short name and in order, so a test can compare the
// whole sequence.
struct AppearanceLog : UIViewController {
    std::vector<std::string> calls;
    void viewDidLoad() override { calls.push_back("didLoad"); }
    void viewWillAppear(bool) override { calls.push_back("willAppear"); }
    void viewDidAppear(bool) override { calls.push_back("didAppear"); }
    void viewWillDisappear(bool) override { calls.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { calls.push_back("didDisappear"); }
};

} // namespace

TEST(UIViewTests, AWindowLaysOutItsRootAndDrawsWhatTheViewsSay)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto scene = UIWindowScene::make({}, nullptr);
    scene->setTitle("Pictures");
    auto window = UIWindow::make(scene);
    auto root = std::make_shared<AppearanceLog>();
    auto half = HalfView::make();
    half->setBackgroundColor({0, 0, 1, 1});
    // The controller is given its view through setView rather than creating its own.
    root->setView(half);
    auto lower = UIView::make();
    lower->setBackgroundColor({1, 0, 0, 1});
    half->addSubview(lower);

    window->setRootViewController(root);
    // Nothing is shown, and no appearance call is made, until makeKeyAndVisible.
    EXPECT_TRUE(window->isHidden()) << "a window starts hidden";
    EXPECT_TRUE(root->calls.empty());
    window->makeKeyAndVisible();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(root->calls, (std::vector<std::string>{"willAppear", "didAppear"}));
    // With no frame of its own the window is 390 by 844, and its root view fills it.
    EXPECT_EQ(half->frame(), (CGRect{0, 0, 390, 844}));
    EXPECT_EQ(lower->frame(), (CGRect{0, 422, 390, 422}));

    auto picture = window->snapshot();
    ASSERT_TRUE(picture);
    // 390 pixels for 390 points means the snapshot is taken at scale 1.
    EXPECT_EQ(picture->pixelWidth(), 390);
    EXPECT_EQ((picture->pixelAt(10, 10)), (UIImage::Pixel{255, 0, 0, 255})) << "blue above";
    EXPECT_EQ((picture->pixelAt(10, 800)), (UIImage::Pixel{0, 0, 255, 255})) << "red below";

    // The new size is 300 by 400, so the lower half becomes 200 tall. The new layout comes once
    // events are pumped.
    window->setFrame({0, 0, 300, 400});
    testing_support::pumpEvents();
    EXPECT_EQ(lower->frame(), (CGRect{0, 200, 300, 200})) << "a resize lays the views out again";
    const int passes = half->passes;
    // Two requests before the events run, and only one more layoutSubviews call afterwards.
    half->setNeedsLayout();
    half->setNeedsLayout();
    testing_support::pumpEvents();
    EXPECT_EQ(half->passes, passes + 1) << "layout requests are gathered into one pass";

    window->setHidden(true);
    EXPECT_EQ(root->calls.back(), "didDisappear");
    EXPECT_EQ(scene->windows().size(), 1u);
    // The last strong reference to the window goes here, and the scene's list empties without any
    // call to remove it.
    window.reset();
    EXPECT_TRUE(scene->windows().empty()) << "the scene knows its windows weakly";
}

TEST(UIViewTests, ALabelWrapsToItsWidthOrKeepsToOneLine)
{
    testing_support::ensureQtApplication();
    auto label = UILabel::make();
    label->setFont(UIFont::systemFont(15));
    label->setText("A line of text long enough to need a second and a third line at this width");
    // Measured for a width of 120 with no height limit: first with the default line count, then
    // with numberOfLines 0, which allows as many lines as the text needs.
    const auto oneLine = label->sizeThatFits({120, 0});
    label->setNumberOfLines(0);
    const auto wrapped = label->sizeThatFits({120, 0});
    EXPECT_LE(wrapped.width, 120);
    // A text that needs at least three lines at this width is at least three single-line heights
    // tall.
    EXPECT_GE(wrapped.height, 3 * oneLine.height);
    label->setFont(UIFont::systemFont(30));
    // Doubling the font size makes the wrapped text taller at the same width.
    EXPECT_GT(label->sizeThatFits({120, 0}).height, wrapped.height);

    // The text is drawn in its colour over the background.
    auto canvas = UIView::make({0, 0, 120, 60});
    // The label is drawn inside a black canvas, so only its white glyphs can be bright.
    canvas->setBackgroundColor(UIColor::black());
    label->setFrame({0, 0, 120, 60});
    label->setTextColor(UIColor::white());
    label->setText("MMMM");
    canvas->addSubview(label);
    auto picture = canvas->snapshot();
    // Counts pixels whose red component is above 200. More than 50 such pixels means the four
    // glyphs of MMMM were drawn in white.
    int bright = 0;
    for (int y = 0; y < picture->pixelHeight(); ++y)
        for (int x = 0; x < picture->pixelWidth(); ++x)
            bright += picture->pixelAt(x, y).r > 200;
    EXPECT_GT(bright, 50);
}

TEST(UIViewTests, ASubviewOutlivesItsSuperviewWhenSomeoneKeepsIt)
{
    testing_support::ensureQtApplication();
    auto kept = UIView::make({0, 0, 10, 10});
    {
        // The superview is destroyed at the end of this block, while kept still holds its own
        // reference.
        auto superview = UIView::make({0, 0, 100, 100});
        superview->addSubview(kept);
        EXPECT_EQ(kept->superview(), superview);
    }
    EXPECT_FALSE(kept->superview());
    kept->setBackgroundColor(UIColor::white());
    // A Qt widget deletes its child widgets with it, so a 10-pixel snapshot shows kept's widget
    // survived.
    EXPECT_EQ(kept->snapshot()->pixelWidth(), 10) << "its widget was not deleted with the superview's";
}

TEST(UIViewTests, AHairlineShowsWhereverItsEdgesRound)
{
    testing_support::ensureQtApplication();
    // Half-point separators at every quarter-point offset: their edges round to one pixel or to
    // none, and none of them may vanish.
    auto canvas = UIView::make({0, 0, 20, 60});
    canvas->setBackgroundColor(UIColor::white());
    // Each offset puts a half-point line at a different fraction of a pixel: .0, .25, .5 and .75.
    const double offsets[] = {10, 20.25, 30.5, 40.75};
    for (double y : offsets) {
        auto line = UIView::make({0, y, 20, 0.5});
        line->setBackgroundColor(UIColor::black());
        canvas->addSubview(line);
    }
    auto picture = canvas->snapshot();
    ASSERT_TRUE(picture);
    for (double y : offsets) {
        int dark = 0;
        // Checks the row before the line's start row, that row and the row after, in the middle
        // column. Exactly one of the three must be dark.
        for (int row = int(y) - 1; row <= int(y) + 1; ++row)
            dark += picture->pixelAt(10, row).r < 100;
        EXPECT_GE(dark, 1) << "the hairline at " << y;
        EXPECT_LE(dark, 1) << "the hairline at " << y << " is one pixel";
    }
}

TEST(UIViewTests, AFlexibleSubviewFollowsItsSuperviewsSizeAlongItsFlexibleAxes)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    // Each case starts from an 80 by 30 subview at (10, 20) in a 100 by 60 holder. The holder then
    // becomes 150 by 40, which is 50 wider and 20 lower. A flexible width therefore grows to 80 +
    // 50 = 130, and a flexible height shrinks to 30 - 20 = 10.
    struct Case {
        const char* name;
        UIViewAutoresizing mask;
        bool translates;
        CGRect after;
    } cases[] = {
        {"fixed", UIViewAutoresizing::none, true, {10, 20, 80, 30}},
        {"width", UIViewAutoresizing::flexibleWidth, true, {10, 20, 130, 30}},
        {"height", UIViewAutoresizing::flexibleHeight, true, {10, 20, 80, 10}},
        {"both", UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight, true, {10, 20, 130, 10}},
        {"placed by constraints", UIViewAutoresizing::flexibleWidth, false, {10, 20, 80, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = UIView::make({0, 0, 100, 60});
        auto view = UIView::make({10, 20, 80, 30});
        view->setAutoresizingMask(c.mask);
        view->setTranslatesAutoresizingMaskIntoConstraints(c.translates);
        holder->addSubview(view);
        // Only the size change matters. The subview's frame is in the holder's coordinates, so the
        // holder's move to (5, 5) leaves the subview's origin at (10, 20).
        holder->setFrame({5, 5, 150, 40});
        // A view that does not translate its mask into constraints keeps its frame even with a
        // flexible width.
        EXPECT_EQ(view->frame(), c.after);
    }
}
