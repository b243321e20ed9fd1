// A gallery of the controls and of a dark-blur panel over colourful content, saved for a person to
// look at, with a few pixel probes where the look is the behaviour.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/PanelPresenter.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UISegmentedControl.h"
#include "platform/uikit/interface/UISlider.h"
#include "platform/uikit/interface/UISwitch.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIVisualEffectView.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// The orange used as tint on the light screen and on the panel. As bytes it is about 255, 149, 0,
// which the tint probe below accepts: red above 200, green between 100 and 190, blue below 100.
constexpr UIColor kOrange{1, 149.0 / 255, 0, 1};

// Stripes of strong colours, so that a blur over them shows.
class Stripes : public UIView {
public:
    // make_shared needs a public constructor, so the constructor takes UIView's Private tag and
    // make supplies it. Every Stripes is therefore owned by a shared_ptr from the start.
    static std::shared_ptr<Stripes> make(CGRect frame) { return std::make_shared<Stripes>(Private{}, frame); }
    Stripes(Private p, CGRect frame) : UIView(p, frame) {}
    // Fills horizontal bands 40 points tall across the full width, cycling through five colours by
    // band index. The loop runs while the band's top is below rect.maxY() + rect.width. For the
    // 390 × 844 screen that is i * 40 < 1234, so 31 bands are drawn, the last few below the bottom
    // edge.
    void draw(CGRect rect) override
    {
        auto* context = UIGraphicsGetCurrentContext();
        const UIColor colors[] = {{0.9, 0.1, 0.2, 1}, {1, 0.75, 0, 1}, {0.1, 0.7, 0.3, 1}, {0.1, 0.4, 0.95, 1}, {0.6, 0.2, 0.8, 1}};
        const double band = 40;
        for (int i = 0; i * band < rect.maxY() + rect.width; ++i) {
            context->setFillColor(colors[i % 5]);
            context->fill({0, i * band, rect.maxX(), band});
        }
    }
};

} // namespace

TEST(ControlsGalleryTests, TheControlsOnALightScreen)
{
    // The Qt application has to exist before any window or widget is made.
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto window = UIWindow::make(UIWindowScene::make({}, nullptr));
    // A short 390 × 300 window. The controls sit in its top half and leave white screen below them
    // for the last probe.
    window->setFrame({0, 0, 390, 300});
    auto screen = std::make_shared<UIViewController>();
    screen->view()->setBackgroundColor(UIColor::white());
    // The tint is set on the root view only. The controls added to it below are what the tint
    // probes look for.
    screen->view()->setTintColor(kOrange);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();

    // Both switches get a zero size. The probes place their thumbs from UISwitch::kSize, so they
    // assume the switch takes that size for itself.
    auto off = UISwitch::make({20, 20, 0, 0});
    auto on = UISwitch::make({90, 20, 0, 0});
    on->setOn(true);
    // The slider spans x 20 to 370. With range 1 to 4 and value 2, the thumb sits (2 − 1) / (4 −
    // 1), a third, of the way along.
    auto slider = UISlider::make({20, 80, 350, UISlider::kHeight});
    slider->setMinimumValue(1);
    slider->setMaximumValue(4);
    slider->setValue(2);
    // Three segments share 350 points, about 116.7 each. Index 1 is the middle one, from x ≈ 136.7
    // to ≈ 253.3.
    auto segments = UISegmentedControl::make({"0.5x", "1x", "2x"});
    segments->setFrame({20, 140, 350, UISegmentedControl::kHeight});
    segments->setSelectedSegmentIndex(1);
    for (UIViewPtr view : std::initializer_list<UIViewPtr>{off, on, slider, segments})
        screen->view()->addSubview(view);
    // Layout runs first, and the event pump then lets the widgets paint, so the snapshot shows the
    // controls where their frames say.
    window->layoutIfNeeded();
    testing_support::pumpEvents();
    const auto picture = window->snapshot();
    testing_support::saveScreenshot(*picture, "controls-light.png");

    // Probes are given in points. at() multiplies by the picture's scale and truncates to a whole
    // pixel.
    const double s = picture->scale();
    auto at = [&](double x, double y) { return picture->pixelAt(int(x * s), int(y * s)); };
    auto white = [](UIImage::Pixel p) { return p.r > 240 && p.g > 240 && p.b > 240; };
    // A neutral mid grey: the three channels lie within 10 of each other and red is between 120
    // and 235. That rules out both the white probe (above 240) and black.
    auto grey = [](UIImage::Pixel p) { return p.r < 235 && p.r > 120 && std::abs(p.r - p.g) < 10 && std::abs(p.g - p.b) < 10; };
    // The screen's orange, as the filled parts draw it (a selected segment a little lighter).
    auto tint = [](UIImage::Pixel p) { return p.r > 200 && p.g > 100 && p.g < 190 && p.b < 100; };
    // Turns a pixel into gtest failure text, so a failed probe reports the colour it found.
    auto describe = [](UIImage::Pixel p) {
        return testing::Message() << "rgb " << int(p.r) << "," << int(p.g) << "," << int(p.b);
    };

    // Each switch shows its side: the white thumb on the left of a grey track while off, on the
    // right of a green one while on (the tint is not the switch's colour).
    const double mid = 20 + UISwitch::kSize.height / 2;
    // x 34 is in the left part of the off switch at x 20, and x 60 is further along its track. For
    // the on switch at x 90, x 100 is on the green track and x 126 is where the thumb has moved.
    EXPECT_TRUE(white(at(20 + 14, mid))) << describe(at(20 + 14, mid)) << ": the thumb of the switch that is off";
    EXPECT_TRUE(grey(at(20 + 40, mid))) << describe(at(20 + 40, mid));
    const auto green = at(90 + 10, mid);
    EXPECT_TRUE(green.g > green.r + 100 && green.g > green.b + 80) << describe(green);
    EXPECT_TRUE(white(at(90 + 36, mid))) << describe(at(90 + 36, mid)) << ": the thumb of the switch that is on";

    // The slider's groove is filled with the tint from its start up to the thumb, which stands a
    // third of the way along (2 between 1 and 4), and is grey after it.
    const CGRect thumb = slider->convertRect(slider->thumbRect(slider->value()), nullptr);
    // The thumb rects at the range's ends, converted to window space (nullptr), give the groove's
    // travel. The thumb's centre must lie a third of that travel from the start, within 1 point.
    const CGRect first = slider->convertRect(slider->thumbRect(1), nullptr);
    const CGRect last = slider->convertRect(slider->thumbRect(4), nullptr);
    EXPECT_NEAR(thumb.midX(), first.midX() + (last.midX() - first.midX()) / 3, 1);
    const double groove = slider->frame().midY();
    // Scans the row through the groove's middle across the whole window. filledFrom keeps the
    // first tinted x and filledTo the last. If nothing is tinted, both stay −1 and the "up to the
    // thumb" check then fails.
    double filledFrom = -1, filledTo = -1;
    for (double x = 0; x < 390; ++x)
        if (tint(at(x, groove))) {
            filledFrom = filledFrom < 0 ? x : filledFrom;
            filledTo = x;
        }
    EXPECT_LE(filledFrom, first.midX()) << "filled from the groove's start";
    // The tint must stop within 3 points of the thumb's left edge.
    EXPECT_NEAR(filledTo, thumb.minX(), 3) << "filled up to the thumb";
    EXPECT_FALSE(tint(at(thumb.midX(), groove))) << describe(at(thumb.midX(), groove)) << ": the thumb is not filled";
    // 370 is the slider's right end (20 + 350). The probe is halfway between the thumb's right
    // edge and that end.
    EXPECT_TRUE(grey(at((thumb.maxX() + 370) / 2, groove))) << describe(at((thumb.maxX() + 370) / 2, groove));

    // The selected segment, and only it, is filled with the tint, edge to edge of its third; the
    // others are white inside the tinted outline.
    const double segmentWidth = 350.0 / 3, top = 140 + 6, left = 20 + segmentWidth, right = 20 + 2 * segmentWidth;
    // top is 6 points inside the control, and left and right are the middle segment's edges. Its
    // tint is checked 2 points inside each edge and at its centre.
    for (double x : {left + 2, (left + right) / 2, right - 2})
        EXPECT_TRUE(tint(at(x, top))) << describe(at(x, top)) << " at x " << x;
    // Points 2 outside the middle segment and 3 inside the control's outer ends must be white: the
    // unselected segments' insides.
    for (double x : {20 + 3.0, left - 2, right + 2, 370 - 3.0})
        EXPECT_TRUE(white(at(x, top))) << describe(at(x, top)) << " at x " << x;
    // x 20 is the control's left edge, at half its height, which is where the outline runs.
    EXPECT_TRUE(tint(at(20, 140 + UISegmentedControl::kHeight / 2))) << "the outline";
    // (195, 250) lies below the segments, which end at 140 + kHeight, on the white screen.
    EXPECT_TRUE(white(at(195, 250))) << "the screen under the controls";

    // The keyboard's focus shows on the control that has it, and nowhere else.
    on->widget()->setFocus(Qt::TabFocusReason);
    testing_support::pumpEvents();
    const auto focused = window->snapshot();
    testing_support::saveScreenshot(*focused, "controls-light-focus.png");
    // The pixel loop reads both pictures with the first one's size, so a size mismatch stops the
    // test here.
    ASSERT_EQ(focused->width(), picture->width());
    ASSERT_EQ(focused->height(), picture->height());
    // The ring region is the switch's frame widened by 1 point on each side. Changed pixels inside
    // it count as the focus mark, and any changed pixel outside it fails the test.
    const CGRect ring = on->frame();
    int changedOnRing = 0, changedElsewhere = 0;
    // Loops over pixels, then divides by the scale to test the region in points.
    for (int y = 0; y < int(picture->height() * s); ++y)
        for (int x = 0; x < int(picture->width() * s); ++x) {
            if (picture->pixelAt(x, y) == focused->pixelAt(x, y))
                continue;
            const double px = x / s, py = y / s;
            const bool inside = px >= ring.minX() - 1 && px < ring.maxX() + 1 && py >= ring.minY() - 1 && py < ring.maxY() + 1;
            (inside ? changedOnRing : changedElsewhere)++;
        }
    // Requiring more changed pixels than width + height asks for a frame around the switch, not a
    // dot.
    EXPECT_GT(changedOnRing, int(ring.width + ring.height)) << "a frame around the focused switch";
    EXPECT_EQ(changedElsewhere, 0);
}

TEST(ControlsGalleryTests, APanelOverADarkBlurAtTheBottomOfAColourfulScreen)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto window = UIWindow::make(UIWindowScene::make({}, nullptr));
    // A full-height 390 × 844 screen. The stripes cover all of it, and the white bold title at y
    // 560 is meant to end up behind the panel.
    window->setFrame({0, 0, 390, 844});
    auto screen = std::make_shared<UIViewController>();
    auto stripes = Stripes::make({0, 0, 390, 844});
    screen->view()->addSubview(stripes);
    auto title = UILabel::make();
    title->setText("Behind the panel");
    title->setFont(UIFont::systemFont(34, UIFont::Weight::bold));
    title->setTextColor(UIColor::white());
    title->setFrame({20, 560, 350, 44});
    screen->view()->addSubview(title);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();

    // A panel as the camera screen builds its own: a dark blur with its vibrancy, the controls on
    // the panel itself, and a height that follows from them.
    auto panel = UIView::make();
    panel->setTintColor(kOrange);
    auto blur = UIBlurEffect::make(UIBlurEffectStyle::dark);
    auto blurView = UIVisualEffectView::make(blur);
    auto vibrancy = UIVisualEffectView::make(UIVibrancyEffect::make(blur));
    blurView->contentView()->addSubview(vibrancy);
    auto segments = UISegmentedControl::make({"0.5x", "1x", "2x"});
    segments->setSelectedSegmentIndex(1);
    auto slider = UISlider::make();
    slider->setMinimumValue(1);
    slider->setMaximumValue(4);
    slider->setValue(1.8f);
    auto toggle = UISwitch::make();
    toggle->setOn(true);
    auto label = UILabel::make();
    label->setText("Stabilisation");
    label->setTextColor(UIColor::white());
    auto close = UIButton::make(UIButtonType::custom);
    close->setTitle("CLOSE", UIControlState::normal);
    close->setTitleColor(UIColor::gray(), UIControlState::normal);
    // The vibrancy view is in this list so that it too is sized only by constraints. It is left
    // out of the next loop because it lives in the blur's content view, not on the panel.
    for (UIViewPtr view : std::initializer_list<UIViewPtr>{blurView, vibrancy, segments, slider, toggle, label, close})
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
    for (UIViewPtr view : std::initializer_list<UIViewPtr>{blurView, segments, slider, toggle, label, close})
        panel->addSubview(view);
    auto margins = panel->layoutMarginsGuide();
    // The blur fills the panel, and the vibrancy fills the blur's content view. The controls are
    // inset 20 points inside the layout margins and share the segments' left and right edges.
    NSLayoutConstraint::activate({blurView->topAnchor().constraintEqualTo(panel->topAnchor()),
        blurView->bottomAnchor().constraintEqualTo(panel->bottomAnchor()), blurView->leadingAnchor().constraintEqualTo(panel->leadingAnchor()),
        blurView->trailingAnchor().constraintEqualTo(panel->trailingAnchor()),
        vibrancy->topAnchor().constraintEqualTo(blurView->contentView()->topAnchor()),
        vibrancy->bottomAnchor().constraintEqualTo(blurView->contentView()->bottomAnchor()),
        vibrancy->leadingAnchor().constraintEqualTo(blurView->contentView()->leadingAnchor()),
        vibrancy->trailingAnchor().constraintEqualTo(blurView->contentView()->trailingAnchor()),
        segments->leftAnchor().constraintEqualTo(margins->leftAnchor(), 20), segments->rightAnchor().constraintEqualTo(margins->rightAnchor(), -20),
        segments->topAnchor().constraintEqualTo(panel->topAnchor(), 30), slider->leftAnchor().constraintEqualTo(segments->leftAnchor()),
        slider->rightAnchor().constraintEqualTo(segments->rightAnchor()), slider->topAnchor().constraintEqualTo(segments->bottomAnchor(), 20),
        label->leftAnchor().constraintEqualTo(segments->leftAnchor()), label->centerYAnchor().constraintEqualTo(toggle->centerYAnchor()),
        toggle->rightAnchor().constraintEqualTo(segments->rightAnchor()), toggle->topAnchor().constraintEqualTo(slider->bottomAnchor(), 20),
        close->leftAnchor().constraintEqualTo(segments->leftAnchor()), close->rightAnchor().constraintEqualTo(segments->rightAnchor()),
        close->heightAnchor().constraintEqualToConstant(40), close->topAnchor().constraintEqualTo(toggle->bottomAnchor(), 20),
        close->bottomAnchor().constraintEqualTo(margins->bottomAnchor())});

    // Shown at the bottom, in the screen's context, staying until hidden.
    auto config = PanelPresenter::defaultConfig();
    config.presentationStyle = PanelPresenter::PresentationStyle::bottom;
    config.presentationContext = PanelPresenter::PresentationContext::of(screen);
    config.duration = PanelPresenter::Duration::untilHidden();
    PanelPresenter::shared().show(config, panel);
    // At half the animation a screenshot catches the panel mid-slide. The rest of the animation
    // plus one effect refresh interval then passes, so the final snapshot shows the panel in place
    // with its blur redrawn.
    loop.advance(PanelPresenter::kAnimationDuration / 2);
    testing_support::pumpEvents();
    testing_support::saveScreenshot(*window->snapshot(), "controls-gallery-sliding.png");
    loop.advance(PanelPresenter::kAnimationDuration / 2 + UIVisualEffectView::kRefreshInterval);
    testing_support::pumpEvents();
    auto picture = window->snapshot();
    testing_support::saveScreenshot(*picture, "controls-gallery.png");

    // The stripes run on under the panel, blurred and darkened: no band is as bright as outside,
    // yet the colours still show.
    const double s = picture->scale();
    // The panel must end at the window's bottom (844) and be taller than 150 points.
    const CGRect frame = panel->frame();
    EXPECT_GT(frame.height, 150);
    EXPECT_EQ(frame.maxY(), 844);
    int brightest = 0, colourful = 0;
    // Samples the column at x 4 every 4 points, starting 2 points below the panel's top. brightest
    // keeps the largest channel seen. colourful counts samples whose channels spread by more than
    // 30.
    for (double y = frame.y + 2; y < frame.maxY(); y += 4) {
        const auto p = picture->pixelAt(int(4 * s), int(y * s));
        brightest = std::max({brightest, int(p.r), int(p.g), int(p.b)});
        colourful += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 30;
    }
    // The stripes reach 255 in some channel outside the panel. Under it, no channel may reach 190,
    // yet more than 10 samples must still carry colour.
    EXPECT_LT(brightest, 190);
    EXPECT_GT(colourful, 10);
    // Hides the panel at once on the shared presenter, so later tests do not start with a panel
    // shown.
    PanelPresenter::shared().hideAll(Animated::no);
}
