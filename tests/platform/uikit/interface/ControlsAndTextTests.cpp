/*
 * Drives button, label and scroll view behaviour through their public API and checks the results
 * as laid-out frames, snapshot pixels and content offsets. Each test first makes sure a Qt
 * application exists, because rendering and snapshots need one. The scroll test sends real wheel
 * and drag events through a key window, so hit testing and coordinate conversion are checked as
 * well as the offset. Pixel tests use solid squares and loose colour thresholds, so they do not
 * depend on exact antialiasing.
 */
#include <gtest/gtest.h>

#include "Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIScrollView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// Renders a solid square at scale 1, so one point is one pixel. The rendering mode can make it a
// template, which is then drawn in the tint colour.
UIImagePtr square(double points, UIColor color, UIImage::RenderingMode mode = UIImage::RenderingMode::automatic)
{
    auto image = UIGraphicsImageRenderer({points, points}, {1, false}).image([&](CGContext& context) {
        context.setFillColor(color);
        context.fill({0, 0, points, points});
    });
    return image->withRenderingMode(mode);
}

// Counts the pixels that pass the test, scanning every row and column.
int count(const UIImage& picture, const std::function<bool(UIImage::Pixel)>& test)
{
    int n = 0;
    for (int y = 0; y < picture.pixelHeight(); ++y)
        for (int x = 0; x < picture.pixelWidth(); ++x)
            n += test(picture.pixelAt(x, y));
    return n;
}

} // namespace

TEST(ControlsAndTextTests, AButtonShowsWhatItsStateSaysWithinItsInsets)
{
    testing_support::ensureQtApplication();
    auto button = UIButton::make(UIButtonType::custom);
    button->setFrame({0, 0, 64, 64});
    button->setImage(square(40, {1, 0, 0, 1}), UIControlState::normal);
    button->setImage(square(40, {0, 0, 1, 1}), UIControlState::selected);
    button->setImageEdgeInsets(UIEdgeInsets::all(12));
    // A 64 point frame with 12 point insets leaves 64 − 24 = 40, exactly the image's size.
    EXPECT_EQ(button->intrinsicContentSize(), (CGSize{40, 40})) << "the image's size; image insets do not count";
    button->layoutIfNeeded();
    // The image fits the room exactly, so it sits at the insets' origin without scaling.
    EXPECT_EQ(button->imageView()->frame(), (CGRect{12, 12, 40, 40}));
    EXPECT_EQ(button->snapshot()->pixelAt(32, 32), (UIImage::Pixel{0, 0, 255, 255}));
    button->setSelected(true);
    EXPECT_EQ(button->currentImage(), button->image(UIControlState::selected));
    // Neither highlighted nor the combined state has an image of its own here.
    EXPECT_EQ(button->image(UIControlState::selected | UIControlState::highlighted), button->image(UIControlState::selected))
        << "a state without its own value falls back to selected, then normal";
    button->setSelected(false);

    // A larger image shrinks into the room the insets leave, keeping its shape.
    button->setImage(square(100, {1, 0, 0, 1}), UIControlState::normal);
    button->setImageEdgeInsets(UIEdgeInsets::all(8));
    button->layoutIfNeeded();
    // The room is 64 − 2 × 8 = 48, so the 100 point square scales down to 48 × 48 at the insets'
    // origin.
    EXPECT_EQ(button->imageView()->frame(), (CGRect{8, 8, 48, 48}));

    // Disabled, a custom button dims its image unless told not to.
    button->setEnabled(false);
    EXPECT_LT(button->imageView()->alpha(), 1);
    button->setAdjustsImageWhenDisabled(false);
    // Turning dimming off takes effect while the button is still disabled.
    EXPECT_EQ(button->imageView()->alpha(), 1);

    // A system button draws its titles and template images in its tint.
    auto system = UIButton::make(UIButtonType::system);
    system->setTitle("Done", UIControlState::normal);
    system->setTintColor(UIColor{1, 0, 0, 1});
    EXPECT_EQ(system->titleLabel()->textColor(), (UIColor{1, 0, 0, 1}));
    system->setTitleColor(UIColor::white(), UIControlState::highlighted);
    system->setHighlighted(true);
    EXPECT_EQ(system->titleLabel()->textColor(), UIColor::white()) << "the highlighted state's own colour";
    auto tinted = UIButton::make(UIButtonType::custom);
    tinted->setFrame({0, 0, 20, 20});
    tinted->setImage(square(20, UIColor::black(), UIImage::RenderingMode::alwaysTemplate), UIControlState::normal);
    tinted->setTintColor(UIColor::white());
    tinted->layoutIfNeeded();
    // Black pixels become white because a template image uses only its alpha.
    EXPECT_EQ(tinted->snapshot()->pixelAt(10, 10), (UIImage::Pixel{255, 255, 255, 255})) << "a template image in white";
    tinted->setBackgroundImage(square(20, {0, 1, 0, 1}), UIControlState::normal);
    // With no foreground image, the background image is what shows at the centre.
    tinted->setImage(nullptr, UIControlState::normal);
    tinted->layoutIfNeeded();
    EXPECT_EQ(tinted->snapshot()->pixelAt(10, 10), (UIImage::Pixel{0, 255, 0, 255})) << "the background image";
}

TEST(ControlsAndTextTests, ALabelShrinksItsFontToFitAndDrawsUnderlinedColouredRuns)
{
    testing_support::ensureQtApplication();
    auto label = UILabel::make({0, 0, 80, 30});
    label->setFont(UIFont::systemFont(20));
    label->setText("A label too long for its width");
    EXPECT_EQ(label->drawnPointSize(), 20) << "no shrinking unless asked";
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    // The minimum scale 0.5 on a 20 point font gives a 10 point floor, and this text is too long
    // to fit even at that size.
    EXPECT_EQ(label->drawnPointSize(), 10) << "down to half its size, no further";
    label->setText("Short");
    // Shrinking depends on the current text, so short text goes back to the full size.
    EXPECT_EQ(label->drawnPointSize(), 20);
    label->setText("Just too wide");
    const double fitted = label->drawnPointSize();
    EXPECT_LT(fitted, 20);
    EXPECT_GT(fitted, 10);
    // The natural width at 20 points, scaled to the fitted size, must fit in the 80 point width;
    // the 4 points allow for text measuring that does not scale exactly.
    EXPECT_LE(label->sizeThatFits({0, 0}).width * fitted / 20, 80 + 4);

    // Fixed text styles map to set sizes and weights.
    EXPECT_EQ(UIFont::preferredFont(UIFont::TextStyle::footnote).pointSize, 13);
    EXPECT_EQ(UIFont::preferredFont(UIFont::TextStyle::headline).weight, UIFont::Weight::semibold);

    // Underlined red text over white: red pixels, and a run of them along the underline.
    auto canvas = UIView::make({0, 0, 200, 40});
    canvas->setBackgroundColor(UIColor::white());
    auto link = UILabel::make({0, 0, 200, 40});
    NSAttributedString text("Terms of use");
    NSAttributes underlined;
    underlined.foregroundColor = UIColor{1, 0, 0, 1};
    underlined.underlineStyle = NSUnderlineStyle::single;
    // Only the range {0, 5}, "Terms", is red and underlined; the rest keeps the label's default
    // look.
    text.addAttributes(underlined, {0, 5});
    link->setAttributedText(text);
    // Setting attributed text also updates the plain text.
    EXPECT_EQ(link->text(), "Terms of use");
    canvas->addSubview(link);
    auto picture = canvas->snapshot();
    // Strict thresholds count only clearly red pixels, leaving out antialiased edges blended with
    // the white.
    const int red = count(*picture, [](UIImage::Pixel p) { return p.r > 200 && p.g < 80 && p.b < 80; });
    EXPECT_GT(red, 40) << "the coloured run";
    int longestRedRow = 0;
    for (int y = 0; y < picture->pixelHeight(); ++y) {
        int run = 0;
        for (int x = 0; x < picture->pixelWidth(); ++x) {
            const auto p = picture->pixelAt(x, y);
            // The green limit is looser here, and any pixel that is not red resets the run, so
            // only an unbroken horizontal line counts.
            run = (p.r > 200 && p.g < 120) ? run + 1 : 0;
            longestRedRow = std::max(longestRedRow, run);
        }
    }
    EXPECT_GT(longestRedRow, 25) << "an unbroken red line under the word";
}

TEST(ControlsAndTextTests, TheWheelAndADragScrollAScrollViewWithinItsContent)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto scene = UIWindowScene::make({}, nullptr);
    auto window = UIWindow::make(scene);
    window->setFrame({0, 0, 200, 200});
    auto screen = std::make_shared<UIViewController>();
    auto scroll = UIScrollView::make({0, 0, 200, 200});
    scroll->setContentSize({200, 500});
    auto item = UIView::make({0, 300, 200, 50});
    scroll->addSubview(item);
    screen->view()->addSubview(scroll);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();

    // A wheel delta of −120 is one notch toward the content's end.
    pointer::wheel(*window, {100, 100}, -120, Qt::NoModifier);
    EXPECT_EQ(scroll->contentOffset().y, 40) << "a notch down";
    // The item starts at content y 300, so after a 40 point scroll it sits at 300 − 40 = 260 in
    // window coordinates.
    EXPECT_EQ(item->convertRect(item->bounds(), nullptr).y, 260) << "the content moved up";
    for (int i = 0; i < 20; ++i)
        pointer::wheel(*window, {100, 100}, -120, Qt::NoModifier);
    // The offset is clamped to the content height minus the view height: 500 − 200 = 300.
    EXPECT_EQ(scroll->contentOffset().y, 300) << "no further than the content's end";
    pointer::drag(*window, {100, 50}, {100, 150});
    // Dragging down by 100 points moves the offset back by the same 100, from 300 to 200.
    EXPECT_EQ(scroll->contentOffset().y, 200);
    // At offset 200 the item covers window y 100 to 150, so the point at y 120 hits it.
    EXPECT_EQ(window->hitTest({100, 120}, nullptr), item) << "hit testing follows the scrolled content";
}

TEST(ControlsAndTextTests, AScrollViewScrollsAsLittleAsItTakesToShowARectangle)
{
    testing_support::ensureQtApplication();
    auto scroll = UIScrollView::make({0, 0, 200, 200});
    scroll->setContentSize({400, 1000});
    struct Case {
        CGPoint from;
        CGRect rect;
        CGPoint to;
        const char* what;
    };
    // A worked case: the rect spans y 300 to 400 under a 200 point view, so the offset becomes 400
    // − 200 = 200. In the past-the-end case the bottom would give 1100 − 200 = 900, clamped to
    // 1000 − 200 = 800.
    const Case cases[] = {
        {{0, 0}, {10, 50, 20, 20}, {0, 0}, "already in view: no move"},
        {{0, 0}, {0, 300, 200, 100}, {0, 200}, "below: its bottom at the view's bottom"},
        {{0, 500}, {0, 100, 50, 50}, {0, 100}, "above: its top at the view's top"},
        {{0, 100}, {0, 260, 200, 200}, {0, 260}, "as tall as the view: its top"},
        {{0, 100}, {0, 400, 200, 500}, {0, 400}, "taller than the view: its top"},
        {{0, 0}, {250, 0, 100, 50}, {150, 0}, "to the right: its right edge at the view's"},
        {{0, 700}, {0, 900, 200, 200}, {0, 800}, "past the end: no further than the content's end"},
        {{0, 300}, {0, -50, 10, 10}, {0, 0}, "before the start: no further than the start"},
    };
    for (const auto& c : cases) {
        scroll->setContentOffset(c.from);
        // The case table expects the offset to read its final value right after this call, even
        // though it asks for animation.
        scroll->scrollRectToVisible(c.rect, Animated::yes);
        EXPECT_EQ(scroll->contentOffset(), c.to) << c.what;
    }
}
