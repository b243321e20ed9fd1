// The switch, the slider and the segmented control, driven with the mouse and the keyboard as a
// person would, on a window of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UISegmentedControl.h"
#include "platform/uikit/interface/UISlider.h"
#include "platform/uikit/interface/UIStackView.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UISwitch.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// Records what a control sends, by event, with the value it had then.
class Screen : public UIViewController {
public:
    // Labels from switched, chose and tapped, in the order the controls send them, so a test can
    // check both what was sent and in which order.
    std::vector<std::string> events;
    // Slider values, one per valueChanged report; tests clear this and events between phases so
    // each expectation covers only its own phase.
    std::vector<float> values;
    // Reads isOn while the action runs, so each entry shows the state the switch had when it sent
    // valueChanged, not its state at the end of the test.
    void switched(UISwitch& control) { events.push_back(control.isOn() ? "on" : "off"); }
    void slid(UISlider& control) { values.push_back(control.value()); }
    // Records the index as selectedSegmentIndex gives it at report time, e.g. "segment 2" once the
    // third segment is chosen.
    void chose(UISegmentedControl& control) { events.push_back("segment " + std::to_string(control.selectedSegmentIndex())); }
    // Takes no sender; registered for touchUpInside, so the end of each tap shows up after the
    // value report it follows.
    void tapped() { events.push_back("touchUpInside"); }
};

// Views need the QApplication before any of them is made, fixture members too.
struct QtFirst {
    QtFirst() { testing_support::ensureQtApplication(); }
};

// Inheriting QtFirst instead of holding it as a member relies on C++ initialising base classes
// before any member, so ensureQtApplication runs before loop, window and even screen's default
// initialiser.
struct Fixture : QtFirst {
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();

    Fixture()
    {
        // A 300 by 300 window at the origin with the screen as root; tests click at window points
        // worked out from the frames of controls added to the root view.
        window = UIWindow::make(UIWindowScene::make({}, nullptr));
        window->setFrame({0, 0, 300, 300});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // Lets Qt process the pending show and layout events before any input is sent.
        testing_support::pumpEvents();
    }
    // Returns the control it was given, keeping its concrete type, so a test can make, place and
    // keep a control in one line; the layout pass and event pump make the frame final before the
    // first click.
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> control, CGRect frame)
    {
        control->setFrame(frame);
        screen->view()->addSubview(control);
        window->layoutIfNeeded();
        testing_support::pumpEvents();
        return control;
    }
    // Keys go where Qt sends them: to the widget with the focus, else to the window.
    void key(int key)
    {
        // focusWidget can be null before Tab has moved the focus into the window, hence the
        // fallback to the window's own widget.
        QWidget* target = window->widget()->focusWidget();
        QTest::keyClick(target ? target : window->widget(), static_cast<Qt::Key>(key));
        testing_support::pumpEvents();
    }
};

} // namespace

TEST(UIControlsTests, ASwitchTogglesOnATapAndFollowsADragOfItsThumb)
{
    Fixture f;
    // A zero size is passed on purpose: the next line checks that the switch replaces it with
    // UISwitch::kSize.
    auto control = f.add(UISwitch::make(), {20, 20, 0, 0});
    EXPECT_EQ(control->frame().size(), UISwitch::kSize) << "a switch keeps its own size";
    control->addTarget(f.screen, Selector::make<&Screen::switched>("switched:"), UIControlEvents::valueChanged);
    control->addTarget(f.screen, Selector::make<&Screen::tapped>("tapped"), UIControlEvents::touchUpInside);

    // (45, 35) lies inside the switch placed at (20, 20); a click sends valueChanged before
    // touchUpInside, as the expected order shows.
    pointer::click(*f.window, {45, 35});
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(f.screen->events, (std::vector<std::string>{"on", "touchUpInside"}));

    // Dragged to the left and back to the right: the thumb follows, and the value is where it ended.
    f.screen->events.clear();
    // Ending at x 22, near the switch's left edge, leaves the thumb on the off side; the release
    // still sends touchUpInside after the value.
    pointer::drag(*f.window, {60, 35}, {22, 35});
    EXPECT_FALSE(control->isOn());
    pointer::drag(*f.window, {30, 35}, {50, 35});
    // A drag that ends on the side the switch is already on sends only touchUpInside, which is why
    // the last entry has no second "on" before it.
    pointer::drag(*f.window, {30, 35}, {55, 35}); // already on: nothing to report
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(f.screen->events, (std::vector<std::string>{"off", "touchUpInside", "on", "touchUpInside", "touchUpInside"}));

    // From code, and while disabled, nothing is sent.
    f.screen->events.clear();
    // Turning it off from code sends no action; the manual run loop is advanced by 0.3 so the
    // animation this starts gets time to run before the switch is disabled.
    control->setOn(false, Animated::yes);
    f.loop.advance(0.3);
    control->setEnabled(false);
    // The same point that turned the switch on before now changes nothing, because it is disabled.
    pointer::click(*f.window, {45, 35});
    EXPECT_FALSE(control->isOn());
    EXPECT_TRUE(f.screen->events.empty());
}

TEST(UIControlsTests, ASwitchBesideALabelInAStackKeepsItsSizeAndTogglesWhereItIsDrawn)
{
    Fixture f;
    auto label = UILabel::make();
    label->setText("Teleprompter");
    auto control = UISwitch::make();
    // Horizontal with centre alignment: the label takes the leftover width and the switch keeps
    // its own size.
    auto stack = UIStackView::make({label, control});
    stack->setAxis(NSLayoutConstraintAxis::horizontal);
    stack->setAlignment(UIStackView::Alignment::center);
    stack->setSpacing(8);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto root = f.screen->view();
    root->addSubview(stack);
    // Pinned 10 points in from each side of the 300-point-wide root, the stack is 280 wide and
    // ends at x 290, the figures the expectations below use.
    NSLayoutConstraint::activate({
        stack->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 10),
        stack->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -10),
        stack->topAnchor().constraintEqualTo(root->topAnchor(), 10),
    });
    f.window->layoutIfNeeded();
    testing_support::pumpEvents();
    // convertRect to nullptr gives the switch's box in window coordinates, which is where the
    // click has to land.
    const CGRect box = control->convertRect(control->bounds(), nullptr);
    EXPECT_EQ(box.size(), UISwitch::kSize);
    EXPECT_DOUBLE_EQ(box.maxX(), 290) << "at the end of the row";
    // Worked out as the stack's 280 points, minus the 8-point spacing, minus the switch's own
    // width.
    EXPECT_DOUBLE_EQ(label->frame().width, 280 - 8 - UISwitch::kSize.width) << "the label takes the rest";
    pointer::click(*f.window, {box.midX(), box.midY()});
    EXPECT_TRUE(control->isOn());
}

TEST(UIControlsTests, ASwitchShowsItsSideInItsColours)
{
    Fixture f;
    auto control = f.add(UISwitch::make(), {20, 20, 0, 0});
    // Taken before any change, so it shows the switch in its default off state.
    auto off = control->snapshot();
    control->setOn(true, Animated::yes);
    // 0.5 on the manual loop gives the animated setOn time to run before the second snapshot.
    f.loop.advance(0.5);
    auto on = control->snapshot();
    // The snapshot's scale turns the point coordinates below into pixel coordinates, e.g. x 8
    // becomes pixel 16 at a scale of 2.
    const double s = on->scale();
    // The track's left end: green while on; the thumb (white) sits on the right instead.
    const auto trackLeft = on->pixelAt(int(8 * s), int(15 * s));
    EXPECT_GT(trackLeft.g, 180);
    EXPECT_LT(trackLeft.r, 80);
    EXPECT_GT(on->pixelAt(int(36 * s), int(15 * s)).r, 230) << "the white thumb on the right";
    EXPECT_GT(off->pixelAt(int(15 * s), int(15 * s)).r, 230) << "the white thumb on the left";
    // x 42 on the off snapshot lies on the track to the right of the thumb; red and green within
    // 20 of each other stand for grey.
    const auto offTrack = off->pixelAt(int(42 * s), int(15 * s));
    EXPECT_NEAR(offTrack.r, offTrack.g, 20) << "grey, no green while off";
}

TEST(UIControlsTests, ASliderReportsEveryValueWhileDraggedAndOnceWhenNotContinuous)
{
    Fixture f;
    // Given a height of 0, which the slider keeps, unlike the switch, which sets its own size.
    auto slider = f.add(UISlider::make(), {20, 20, 200, 0});
    EXPECT_EQ(slider->frame().height, 0) << "a frame is taken as given";
    slider->setFrame({20, 20, 200, UISlider::kHeight});
    slider->setMinimumValue(1);
    slider->setMaximumValue(4);
    // 0 lies below the minimum of 1 set just before, so the value is clamped to 1; this is why the
    // range is set first.
    slider->setValue(0);
    EXPECT_EQ(slider->value(), 1) << "clamped to the range";
    slider->addTarget(f.screen, Selector::make<&Screen::slid>("slid:"), UIControlEvents::valueChanged);
    f.window->layoutIfNeeded();

    // Grab the handle where it is and drag it all the way right in ten steps.
    const CGRect thumb = slider->thumbRect(1);
    const CGPoint start{20 + thumb.midX(), 20 + thumb.midY()};
    const CGRect end = slider->thumbRect(4);
    // Aims 40 points past the thumb centre for value 4, in 10 steps; the value stops at the
    // maximum of 4 however far the pointer goes.
    pointer::drag(*f.window, start, {20 + end.midX() + 40, start.y}, 10);
    EXPECT_EQ(slider->value(), 4);
    // At least 8 of the 10 steps must report, and the reports must rise steadily, start just above
    // 1 and end at exactly 4.
    ASSERT_GE(f.screen->values.size(), 8u) << "one report per step";
    EXPECT_TRUE(std::is_sorted(f.screen->values.begin(), f.screen->values.end()));
    EXPECT_GT(f.screen->values.front(), 1);
    EXPECT_LT(f.screen->values.front(), 1.5);
    EXPECT_EQ(f.screen->values.back(), 4);

    // A press on the track moves the handle there at once.
    f.screen->values.clear();
    // Halfway between the thumb centres for 1 and 4, which on a linear track maps to 2.5, the
    // value expected within 0.05.
    const double middle = (thumb.midX() + end.midX()) / 2;
    pointer::click(*f.window, {20 + middle, start.y});
    ASSERT_EQ(f.screen->values.size(), 1u);
    EXPECT_NEAR(slider->value(), 2.5, 0.05);

    // Not continuous: one report when the finger lifts.
    f.screen->values.clear();
    slider->setContinuous(false);
    // Starts the drag from wherever the track press left the thumb, and ends it at the thumb
    // centre for value 1.
    const CGRect now = slider->thumbRect(slider->value());
    pointer::drag(*f.window, {20 + now.midX(), start.y}, {20 + thumb.midX(), start.y}, 6);
    // With continuous off, the six steps send nothing until the release, which reports the final
    // value 1 once.
    EXPECT_EQ(f.screen->values, (std::vector<float>{1}));
}

TEST(UIControlsTests, TheKeyboardOperatesTheControlsThatHaveTheFocus)
{
    Fixture f;
    // The Tab presses below reach the three controls in the order they are added here: switch,
    // slider, then segmented control.
    auto toggle = f.add(UISwitch::make(), {10, 10, 0, 0});
    auto slider = f.add(UISlider::make(), {10, 60, 200, UISlider::kHeight});
    auto segments = f.add(UISegmentedControl::make({"0.5x", "1x", "2x"}), {10, 120, 240, UISegmentedControl::kHeight});
    toggle->addTarget(f.screen, Selector::make<&Screen::switched>("switched:"), UIControlEvents::valueChanged);
    slider->addTarget(f.screen, Selector::make<&Screen::slid>("slid:"), UIControlEvents::valueChanged);
    segments->addTarget(f.screen, Selector::make<&Screen::chose>("chose:"), UIControlEvents::valueChanged);
    // Activates the window so keyboard focus can move into it; pumping lets the activation arrive
    // before the first Tab.
    f.window->widget()->activateWindow();
    testing_support::pumpEvents();

    // The first Tab focuses the switch, and Space toggles it, which reports "on".
    f.key(Qt::Key_Tab);
    f.key(Qt::Key_Space);
    EXPECT_TRUE(toggle->isOn());
    f.key(Qt::Key_Tab);
    // On the slider, Right raises the value to 0.05 and End takes it to 1, the two values expected
    // below.
    f.key(Qt::Key_Right);
    f.key(Qt::Key_End);
    f.key(Qt::Key_End); // at the end already: no report
    EXPECT_EQ(f.screen->values, (std::vector<float>{0.05f, 1}));
    f.key(Qt::Key_Tab);
    // The segmented control starts with no segment selected, so the first Right selects segment 0
    // and each further Right moves on by one.
    f.key(Qt::Key_Right);
    f.key(Qt::Key_Right);
    f.key(Qt::Key_Right); // past the last segment: stays
    f.key(Qt::Key_Left);
    EXPECT_EQ(f.screen->events, (std::vector<std::string>{"on", "segment 0", "segment 1", "segment 2", "segment 1"}));
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
}

TEST(UIControlsTests, ASegmentedControlSelectsTheEnabledSegmentTheFingerLiftsOn)
{
    Fixture f;
    auto control = UISegmentedControl::make({"0.5x", "1x"});
    // make sizes the control before it is added, so its height is already kHeight, and f.add is
    // given that frame unchanged.
    EXPECT_EQ(control->frame().height, UISegmentedControl::kHeight) << "made at its intrinsic size";
    f.add(control, control->frame());
    // Index 5 is past the two existing segments, yet the title lands at index 2, as checked below,
    // so an index past the end appends.
    control->insertSegment("2x", 5);
    // Three segments across 240 points starting at x 20; the clicks below use offsets 200, 40 and
    // 120, in the third, first and middle third of that width.
    control->setFrame({20, 20, 240, UISegmentedControl::kHeight});
    f.window->layoutIfNeeded();
    EXPECT_EQ(control->numberOfSegments(), 3);
    EXPECT_EQ(control->titleForSegment(2), "2x");
    EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControl::noSegment);
    control->addTarget(f.screen, Selector::make<&Screen::chose>("chose:"), UIControlEvents::valueChanged);

    pointer::click(*f.window, {20 + 200, 30});
    pointer::click(*f.window, {20 + 200, 30}); // the same again: no change to report
    // Pressed on the third segment but lifted on the first: the segment under the release is the
    // one chosen, reported as "segment 0".
    pointer::drag(*f.window, {20 + 200, 30}, {20 + 40, 30}); // lifted on the first
    // Disables segment 1 only, so the click at offset 120, in the middle third, selects nothing
    // and reports nothing.
    control->setEnabled(false, 1);
    pointer::click(*f.window, {20 + 120, 30});
    EXPECT_EQ(f.screen->events, (std::vector<std::string>{"segment 2", "segment 0"}));

    // From code nothing is sent; the selection follows its segment when another comes.
    control->setSelectedSegmentIndex(2);
    control->insertSegment("0.2x", 0);
    EXPECT_EQ(control->selectedSegmentIndex(), 3);
    // 7 is out of range for four segments, so the selection becomes noSegment instead.
    control->setSelectedSegmentIndex(7);
    EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControl::noSegment);
    control->removeAllSegments();
    EXPECT_EQ(control->numberOfSegments(), 0);
    EXPECT_EQ(f.screen->events.size(), 2u);
}

TEST(UIControlsTests, TheSelectedSegmentIsFilledWithTheTint)
{
    Fixture f;
    // 200 points wide with two segments: x 190 lies in B and x 10 in A, measured in the control's
    // own points.
    auto control = f.add(UISegmentedControl::make({"A", "B"}), {20, 20, 200, UISegmentedControl::kHeight});
    // Orange: full red, half green, no blue, so the selected fill is checked as high red and low
    // blue.
    control->setTintColor(UIColor{1, 0.5, 0, 1});
    control->setSelectedSegmentIndex(1);
    auto picture = control->snapshot();
    const double s = picture->scale();
    const auto selected = picture->pixelAt(int(190 * s), int(6 * s));
    const auto other = picture->pixelAt(int(10 * s), int(6 * s));
    EXPECT_GT(selected.r, 200);
    EXPECT_LT(selected.b, 100);
    // All three conditions together would mean an opaque orange fill; the unselected segment must
    // not meet all of them.
    EXPECT_FALSE(other.r > 200 && other.b < 60 && other.a > 200) << "the other segment is not filled";
}
