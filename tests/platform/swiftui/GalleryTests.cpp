// One phone-sized screen that mixes the two ways of building an interface: a declarative card hosted
// in a plain screen, the view layer's controls beneath it, and a dark-blur panel of controls slid up
// from the bottom. Each part is tested on its own elsewhere; here they must look right together.

#include <gtest/gtest.h>

#include "Fixture.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/PanelPresenter.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UISegmentedControl.h"
#include "platform/uikit/interface/UISlider.h"
#include "platform/uikit/interface/UISwitch.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIVisualEffectView.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace swiftui;
using swiftui_testing::all;
using swiftui_testing::windowFrame;
using uikit::UIViewPtr;

namespace {

// These components scale to about 41, 97 and 217 in 8-bit channels, which are the values the test
// expects inside the card.
constexpr UIColor kCard{0.16, 0.38, 0.85, 1};
// Set as the tint of both the screen and the panel.
constexpr UIColor kOrange{1, 149.0 / 255, 0, 1};

// Searches depth first, checking the root before its subviews, and returns the first view whose
// background equals `color`, or nullptr when none matches. The test uses it to find the view that
// draws the card's background inside the hosting view.
UIViewPtr withColor(const UIViewPtr& root, UIColor color)
{
    if (root->backgroundColor() == color)
        return root;
    for (const auto& subview : root->subviews())
        if (auto found = withColor(subview, color))
            return found;
    return nullptr;
}

AnyView card(std::function<void()> start)
{
    // The order of the modifiers sets the card's size. The inner `padding` sits inside the
    // coloured background, which is then rounded to 16. The outer horizontal padding of 20 sits
    // outside it. In a host 390 points wide, the background therefore starts at x 20 and is 350
    // wide, as checked below.
    return VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 14},
        HStack(Color({1, 0.8, 0.2, 1}).frame({.width = 48, .height = 48}).clipShape(RoundedRectangle(24)),
            VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 2},
                Text("Two cameras").font(UIFont::preferredFont(UIFont::TextStyle::headline)),
                Text("Front and back at once").font(UIFont::preferredFont(UIFont::TextStyle::subheadline)))
                .foregroundColor(UIColor::white())
                .padding(Edge::leading, 4),
            Spacer()),
        Button(std::move(start),
            Text("Start recording")
                .foregroundColor(kCard)
                .padding(EdgeInsets{8, 16, 8, 16})
                .background(Color(UIColor::white()))
                .clipShape(RoundedRectangle(8))))
        .padding()
        .background(Color(kCard))
        .clipShape(RoundedRectangle(16))
        .padding(Edge::horizontal, 20);
}

// A bottom panel as the camera screen builds its own: a dark blur with its vibrancy, and its
// controls on the panel itself, which takes the height they give it.
std::shared_ptr<uikit::UIView> darkPanel()
{
    using namespace uikit;
    // A plain view holds the blur and the controls. It has no fixed height: the constraints below
    // give it one.
    auto panel = UIView::make();
    panel->setTintColor(kOrange);
    auto blur = UIBlurEffect::make(UIBlurEffectStyle::dark);
    auto blurView = UIVisualEffectView::make(blur);
    auto vibrancy = UIVisualEffectView::make(UIVibrancyEffect::make(blur));
    blurView->contentView()->addSubview(vibrancy);
    auto segments = UISegmentedControl::make({"0.5x", "1x", "2x"});
    segments->setSelectedSegmentIndex(2);
    auto slider = UISlider::make();
    slider->setValue(0.3f);
    auto toggle = UISwitch::make();
    toggle->setOn(true);
    auto label = UILabel::make();
    label->setText("Stabilisation");
    label->setTextColor(UIColor::white());
    // Turns off autoresizing for all six views, including the vibrancy view, which is added to the
    // blur's content view rather than to the panel.
    for (UIViewPtr view : std::initializer_list<UIViewPtr>{blurView, vibrancy, segments, slider, toggle, label})
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Adds five views to the panel. The vibrancy view was already placed in the blur's content
    // view above.
    for (UIViewPtr view : std::initializer_list<UIViewPtr>{blurView, segments, slider, toggle, label})
        panel->addSubview(view);
    auto margins = panel->layoutMarginsGuide();
    // The blur fills the panel, and the vibrancy view fills the blur's content. The controls form
    // a vertical chain: segments 24 below the top, then the slider, then the toggle, each 16
    // apart, with the toggle 16 above the bottom margin. This chain gives the panel its height.
    // The segments sit 12 inside the margins, and the slider, label and toggle line up with them.
    // The label is centred on the toggle.
    NSLayoutConstraint::activate({blurView->topAnchor().constraintEqualTo(panel->topAnchor()),
        blurView->bottomAnchor().constraintEqualTo(panel->bottomAnchor()),
        blurView->leadingAnchor().constraintEqualTo(panel->leadingAnchor()),
        blurView->trailingAnchor().constraintEqualTo(panel->trailingAnchor()),
        vibrancy->topAnchor().constraintEqualTo(blurView->contentView()->topAnchor()),
        vibrancy->bottomAnchor().constraintEqualTo(blurView->contentView()->bottomAnchor()),
        vibrancy->leadingAnchor().constraintEqualTo(blurView->contentView()->leadingAnchor()),
        vibrancy->trailingAnchor().constraintEqualTo(blurView->contentView()->trailingAnchor()),
        segments->leftAnchor().constraintEqualTo(margins->leftAnchor(), 12),
        segments->rightAnchor().constraintEqualTo(margins->rightAnchor(), -12),
        segments->topAnchor().constraintEqualTo(panel->topAnchor(), 24),
        slider->leftAnchor().constraintEqualTo(segments->leftAnchor()),
        slider->rightAnchor().constraintEqualTo(segments->rightAnchor()),
        slider->topAnchor().constraintEqualTo(segments->bottomAnchor(), 16),
        label->leftAnchor().constraintEqualTo(segments->leftAnchor()),
        label->centerYAnchor().constraintEqualTo(toggle->centerYAnchor()),
        toggle->rightAnchor().constraintEqualTo(segments->rightAnchor()),
        toggle->topAnchor().constraintEqualTo(slider->bottomAnchor(), 16),
        toggle->bottomAnchor().constraintEqualTo(margins->bottomAnchor(), -16)});
    return panel;
}

// The mean of the three 8-bit channels, so full white gives 255.
int brightness(const uikit::UIImage::Pixel& p)
{
    return (int(p.r) + int(p.g) + int(p.b)) / 3;
}

} // namespace

TEST(GalleryTests, AHostedCardTheControlsAndADarkPanelOnOneScreen)
{
    using namespace uikit;
    // The Qt application must exist before any window is made.
    testing_support::ensureQtApplication();
    // Moves only when advanced, which lets the panel's animation be finished on demand below.
    foundation::ManualRunLoop loop;
    auto window = UIWindow::make(UIWindowScene::make({}, nullptr));
    // A phone-sized window, 390 by 844 points.
    window->setFrame({0, 0, 390, 844});
    auto screen = std::make_shared<UIViewController>();
    screen->view()->setBackgroundColor(UIColor::white());
    screen->view()->setTintColor(kOrange);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();

    auto starts = std::make_shared<int>(0);
    // The card is hosted as a plain subview, with no hosting controller. It spans 60 to 240 in y.
    auto host = UIHostingView::make(card([starts] { ++*starts; }));
    host->setFrame({0, 60, 390, 180});
    screen->view()->addSubview(host);

    auto off = UISwitch::make({20, 280, 0, 0});
    auto on = UISwitch::make({90, 280, 0, 0});
    on->setOn(true);
    auto slider = UISlider::make({20, 340, 350, UISlider::kHeight});
    slider->setValue(0.6f);
    auto segments = UISegmentedControl::make({"Photo", "Video", "Both"});
    segments->setFrame({20, 400, 350, UISegmentedControl::kHeight});
    segments->setSelectedSegmentIndex(1);
    for (UIViewPtr view : std::initializer_list<UIViewPtr>{off, on, slider, segments})
        screen->view()->addSubview(view);

    auto panel = darkPanel();
    auto config = PanelPresenter::defaultConfig();
    config.presentationStyle = PanelPresenter::PresentationStyle::bottom;
    config.presentationContext = PanelPresenter::PresentationContext::of(screen);
    // Keeps the panel on screen until `hideAll` at the end of the test.
    config.duration = PanelPresenter::Duration::untilHidden();
    PanelPresenter::shared().show(config, panel);
    testing_support::pumpEvents();
    // Runs the clock past the slide-in animation and one blur refresh before the snapshot is
    // taken.
    loop.advance(PanelPresenter::kAnimationDuration + UIVisualEffectView::kRefreshInterval);
    window->layoutIfNeeded();
    testing_support::pumpEvents();
    auto picture = window->snapshot();
    ASSERT_TRUE(picture);
    testing_support::saveScreenshot(*picture, "gallery.png");
    // The snapshot's pixel ratio; `at` multiplies points by it.
    const double s = picture->scale();
    auto at = [&](double x, double y) { return picture->pixelAt(int(x * s), int(y * s)); };

    // The card shows its own colour inside, cut round at the corners onto the light screen.
    auto background = withColor(host, kCard);
    ASSERT_TRUE(background);
    const CGRect cardFrame = windowFrame(*background);
    EXPECT_DOUBLE_EQ(cardFrame.x, 20);
    EXPECT_DOUBLE_EQ(cardFrame.width, 350);
    const auto inside = at(cardFrame.x + cardFrame.width / 2, cardFrame.y + 4);
    EXPECT_NEAR(inside.r, 41, 2) << "the card's blue in its top padding";
    EXPECT_NEAR(inside.g, 97, 2);
    EXPECT_NEAR(inside.b, 217, 2);
    // A pixel one point inside the card's corner falls outside the 16-point rounding, so it shows
    // the white screen.
    EXPECT_EQ(at(cardFrame.x + 1, cardFrame.y + 1), (UIImage::Pixel{255, 255, 255, 255})) << "a round corner";
    EXPECT_GE(cardFrame.y, 60);
    EXPECT_LE(cardFrame.maxY(), 240) << "the card stays inside its host, above the controls";

    // The panel sits at the bottom, below the controls, and is much darker than the screen above it.
    const CGRect panelFrame = panel->frame();
    EXPECT_EQ(panelFrame.maxY(), 844);
    EXPECT_GT(panelFrame.y, segments->frame().maxY());
    // Probes near the left edge, at the middle (195 of 390) and near the right edge.
    const double probeX[] = {4, 195, 386};
    for (double x : probeX) {
        // Six points above the panel must be full white. Six points below must be more than 100
        // darker.
        const int above = brightness(at(x, panelFrame.y - 6));
        EXPECT_EQ(above, 255) << "the light screen at x " << x;
        EXPECT_LT(brightness(at(x, panelFrame.y + 6)), above - 100) << "the dark panel at x " << x;
    }

    // A click on the card's button runs its action, once.
    auto buttons = all<UIControl>(host);
    // The card's button is the only control in the hosted card.
    ASSERT_EQ(buttons.size(), 1u);
    const CGRect button = windowFrame(*buttons[0]);
    EXPECT_GT(button.y, cardFrame.y);
    EXPECT_LT(button.maxY(), cardFrame.maxY());
    // Only events are pumped, with no clock advance, and the action is still expected to have run.
    pointer::click(*window, {button.x + button.width / 2, button.y + button.height / 2});
    testing_support::pumpEvents();
    EXPECT_EQ(*starts, 1);

    // Without a `HostedWindow` here, the test removes the panel and hides the window itself.
    PanelPresenter::shared().hideAll(Animated::no);
    window->setHidden(true);
    testing_support::pumpEvents();
}
