/*
 * Tests two drawn buttons. For the rounded-rectangle button, each control state gets its own
 * stretchable background image, with a side and caps that follow from corner radius and border
 * width. Those images are then drawn in a window, and a colour changed in code needs an explicit
 * update before it shows. For the circular plus button, the tests check its bar rectangles for
 * square and wide bounds and its circle's lighter shade while pressed. Stage hosts a button in a
 * white 300 by 300 window, and the pixel helpers take positions in points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Kykit2/interface/CircularPlusButton.h"
#include "Kykit2/interface/RoundRectButton.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;
using kykit::CircularPlusButton;
using kykit::RoundRectButton;

namespace {

constexpr UIColor kRed{1, 0, 0, 1};
constexpr UIColor kBlue{0, 0, 1, 1};

UIImage::Pixel at(const UIImage& image, double x, double y)
{
    return image.pixelAt(static_cast<int>(std::floor(x * image.scale())), static_cast<int>(std::floor(y * image.scale())));
}

// Blank means every pixel is fully transparent; the scan stops at the first pixel with any alpha.
bool isBlank(const UIImage& image)
{
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            if (image.pixelAt(x, y).a != 0)
                return false;
    return true;
}

constexpr std::array<UIControlState, 4> kStates{
    UIControlState::normal, UIControlState::highlighted, UIControlState::selected, UIControlState::disabled};

// Builds a visible key window with a white root screen, so any transparent part of a button shows
// white in a snapshot.
struct Stage {
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindow> window = UIWindow::make(UIWindowScene::make({}, nullptr));
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    Stage()
    {
        window->setFrame({0, 0, 300, 300});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        screen->view()->setBackgroundColor(UIColor::white());
    }
    // Lays out and pumps events first, so pending redraws reach the view before the snapshot is
    // taken.
    std::shared_ptr<const UIImage> shot(UIView& view)
    {
        window->layoutIfNeeded();
        testing_support::pumpEvents();
        return view.snapshot();
    }
    // The middle of the view's bounds in window coordinates, where pointer presses are aimed.
    CGPoint centreOf(UIView& view) { return view.convertPoint({view.bounds().width / 2, view.bounds().height / 2}, nullptr); }
};

// Inputs are the corner radius and border width; side and caps are the expected square image side
// and its edge insets.
struct ImageCase {
    double cornerRadius, borderWidth;
    double side;
    UIEdgeInsets caps;
};

class BackgroundImages : public testing::TestWithParam<ImageCase> {};

} // namespace

TEST_P(BackgroundImages, HaveTheSideAndCapsOfRadiusAndBorder)
{
    testing_support::ensureQtApplication();
    const ImageCase c = GetParam();
    auto button = RoundRectButton::make({0, 0, 100, 40});
    button->setCornerRadius(c.cornerRadius);
    button->setBorderWidth(c.borderWidth);
    // Builds the images for all four states from the values set above.
    button->updateBackgroundImages();
    for (UIControlState state : kStates) {
        auto image = button->backgroundImage(state);
        ASSERT_TRUE(image);
        EXPECT_DOUBLE_EQ(image->width(), c.side);
        EXPECT_DOUBLE_EQ(image->height(), c.side);
        EXPECT_EQ(button->capInsets(state), c.caps);
        EXPECT_TRUE(isBlank(*image)) << "no colours: no background in any state";
    }
    EXPECT_EQ(button->tintColor(), UIColor::clear());
    EXPECT_FALSE(button->adjustsImageWhenHighlighted());
}

// Every row fits one rule: c = max(radius, 0) + max(border, 0), the side is 2c + 1, and the caps
// are c, c, c + 1, c + 1; radius 8 and border 1 give c = 9, side 19 and caps 9, 9, 10, 10.
INSTANTIATE_TEST_SUITE_P(DrawnButtonsTests, BackgroundImages,
    testing::Values(ImageCase{0, 1, 3, {1, 1, 2, 2}}, ImageCase{8, 1, 19, {9, 9, 10, 10}}, ImageCase{4, 0, 9, {4, 4, 5, 5}},
        ImageCase{-5, 2, 5, {2, 2, 3, 3}}, ImageCase{6, -3, 13, {6, 6, 7, 7}}, ImageCase{-1, -1, 1, {0, 0, 1, 1}}));

TEST(DrawnButtonsTests, EachStateHasItsOwnRoundedBackgroundStretchedByItsCaps)
{
    Stage stage;
    auto button = RoundRectButton::make({20, 20, 120, 44});
    button->setCornerRadius(8);
    button->setFillColor(kRed);
    button->setBorderColor(kBlue);
    button->setTitle("Save", UIControlState::normal);
    button->setTitleColor(UIColor::white(), UIControlState::normal);
    // Radius 8 and border 1 give a 19-point image with caps 9, 9, 10, 10, stretched over the 120
    // by 44 button.
    button->updateBackgroundImages();
    stage.screen->view()->addSubview(button);
    EXPECT_EQ(button->titleLabel()->superview(), button);

    const auto image = button->backgroundImage(UIControlState::normal);
    EXPECT_GT(at(*image, 0.5, 9.5).b, 200) << "a 1-point border inside the edge";
    EXPECT_GT(at(*image, 9.5, 9.5).r, 200);
    EXPECT_LT(at(*image, 0.2, 0.2).a, 60) << "a rounded corner";
    EXPECT_TRUE(isBlank(*button->backgroundImage(UIControlState::highlighted))) << "no fall-back to the normal colours";

    // Coordinates are in the button from here on: (100, 22) lies in the fill, x 0.5 in the left
    // border, and y 43.5 in the bottom border.
    auto shot = stage.shot(*button);
    ASSERT_TRUE(shot);
    EXPECT_GT(at(*shot, 100, 22).r, 200);
    EXPECT_GT(at(*shot, 0.5, 22).b, 200);
    int white = 0; // the title over the background
    // Steps of 0.5 from 40 to 80 give 80 samples across the title; a few near-white ones show the
    // title drawn above the fill.
    for (double x = 40; x < 80; x += 0.5)
        white += at(*shot, x, 22).g > 200 && at(*shot, x, 22).b > 200;
    EXPECT_GT(white, 3);
    EXPECT_GT(at(*shot, 3, 22).r, 200) << "the caps keep the border 1 point thick";
    EXPECT_LT(at(*shot, 3, 22).b, 60);
    EXPECT_GT(at(*shot, 60, 43.5).b, 200);
    EXPECT_GT(at(*shot, 0.3, 0.3).r, 200) << "the window's white shows at the corner";
    EXPECT_GT(at(*shot, 0.3, 0.3).g, 200);

    // Changed in code, a colour shows only after the update.
    button->setFillColor(UIColor{0, 1, 0, 1});
    // Still red: setting the colour alone changes nothing drawn.
    EXPECT_GT(at(*stage.shot(*button), 100, 22).r, 200);
    button->updateBackgroundImages();
    EXPECT_GT(at(*stage.shot(*button), 100, 22).g, 200);

    // Pressed, a button without a highlighted colour shows no background.
    pointer::press(*stage.window, stage.centreOf(*button));
    testing_support::pumpEvents();
    ASSERT_TRUE(button->isHighlighted());
    // With no highlighted colour the background is blank, so the window's white shows where the
    // fill was.
    const auto pressed = at(*stage.shot(*button), 100, 22);
    EXPECT_GT(pressed.r, 200);
    EXPECT_GT(pressed.g, 200);
    EXPECT_GT(pressed.b, 200);
    // Released so the pointer does not stay pressed when the test ends.
    pointer::release(*stage.window, stage.centreOf(*button));
}

TEST(DrawnButtonsTests, AFourFillButtonIsBorderless)
{
    testing_support::ensureQtApplication();
    // Four colours with radius 4 and no border give c = 4, a 9-point image and caps 4, 4, 5, 5;
    // the second colour shows when highlighted, and the missing third leaves selected blank.
    auto button = RoundRectButton::make(kRed, kBlue, std::nullopt, UIColor::gray(), 4);
    EXPECT_EQ(button->borderWidth(), 0);
    EXPECT_FALSE(button->borderColor());
    const auto normal = button->backgroundImage(UIControlState::normal);
    EXPECT_DOUBLE_EQ(normal->width(), 9);
    EXPECT_EQ(button->capInsets(UIControlState::normal), (UIEdgeInsets{4, 4, 5, 5}));
    EXPECT_GT(at(*normal, 0.5, 4.5).r, 200) << "fill up to the edge";
    EXPECT_GT(at(*button->backgroundImage(UIControlState::highlighted), 4.5, 4.5).b, 200);
    EXPECT_TRUE(isBlank(*button->backgroundImage(UIControlState::selected)));
}

TEST(DrawnButtonsTests, ThePlusBarsAreCentredOnTheDrawing)
{
    testing_support::ensureQtApplication();
    auto button = CircularPlusButton::make({0, 0, 44, 44});
    // For 44 by 44 the expected bars are 0.6 × 44 = 26.4 long and 0.09 × 44 = 3.96 thick, centred:
    // 8.8 = (44 − 26.4) / 2 and 20.02 = (44 − 3.96) / 2.
    auto [horizontal, vertical] = button->plusBars(button->bounds());
    // Compares each edge within 1e-9, since decimal products such as 3.96 are not held exactly in
    // floating point.
    auto near = [](const CGRect& a, const CGRect& b) {
        return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 && std::abs(a.width - b.width) < 1e-9
            && std::abs(a.height - b.height) < 1e-9;
    };
    EXPECT_TRUE(near(horizontal, {8.8, 20.02, 26.4, 3.96}));
    EXPECT_TRUE(near(vertical, {20.02, 8.8, 3.96, 26.4}));
    // For 60 by 40 the shorter side, 40, gives length 24 and thickness 3.6, and each bar is
    // centred on both axes: x 18 and 28.2, y 18.2 and 8.
    std::tie(horizontal, vertical) = button->plusBars({0, 0, 60, 40});
    EXPECT_TRUE(near(horizontal, {18, 18.2, 24, 3.6}));
    EXPECT_TRUE(near(vertical, {28.2, 8, 3.6, 24}));
}

TEST(DrawnButtonsTests, ThePlusButtonsCircleGreysWhilePressed)
{
    Stage stage;
    // With 60 by 40 bounds the vertical bar runs from y 8 to 32 and the horizontal one from x 18
    // to 42, as in the second case above.
    auto button = CircularPlusButton::make({40, 40, 60, 40});
    stage.screen->view()->addSubview(button);
    auto shot = stage.shot(*button);
    EXPECT_EQ(at(*shot, 30, 20).r, 255) << "the bars cross at the centre";
    EXPECT_EQ(at(*shot, 30, 10).r, 255);
    // y 5 lies above the vertical bar's start at 8, and x 10 lies left of the horizontal bar's
    // start at 18, so both samples read the circle.
    EXPECT_EQ(at(*shot, 30, 5).r, 0) << "the circle past the bar's end";
    EXPECT_LT(at(*shot, 10, 20).r, 10);
    EXPECT_GT(at(*shot, 1, 1).r, 200) << "outside the oval";

    pointer::press(*stage.window, stage.centreOf(*button));
    testing_support::pumpEvents();
    // While pressed, the circle's red channel reads about half intensity, within 3 of 128.
    EXPECT_NEAR(at(*stage.shot(*button), 10, 20).r, 128, 3);
    pointer::release(*stage.window, stage.centreOf(*button));
    testing_support::pumpEvents();
    EXPECT_LT(at(*stage.shot(*button), 10, 20).r, 10);
}
