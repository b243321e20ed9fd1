/*
 * Checks how pointer presses, drags, arrow keys, Ctrl-wheel and touch-screen fingers become
 * control events and gesture recognitions. Screen records, in order, the selector names its action
 * methods run under. Fixture builds the Qt application, a ManualRunLoop, and a 300 × 400 key
 * window with Screen as root; each test adds its views to root(). Time-based outcomes appear only
 * as the test advances the loop: double taps, the long press starting, and a pinch ending after a
 * pause.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UILongPressGestureRecognizer.h"
#include "platform/uikit/interface/UIPinchGestureRecognizer.h"
#include "platform/uikit/interface/UISwipeGestureRecognizer.h"
#include "platform/uikit/interface/UITapGestureRecognizer.h"
#include "platform/uikit/interface/UITextView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// A screen that counts the actions its controls send by name.
class Screen : public UIViewController {
public:
    // Action names in the order they ran. Only toggleRecord sets lastSender.
    std::vector<std::string> calls;
    void toggleRecord(UIButton& sender)
    {
        calls.push_back("toggleRecord:");
        lastSender = &sender;
    }
    void zoomIn() { calls.push_back("zoomIn"); }
    void openLastSavedMedia(UIGestureRecognizer&) { calls.push_back("openLastSavedMedia:"); }
    UIButton* lastSender = nullptr;
};

struct Fixture {
    // Members are built in declaration order, so this comes first and the Qt application exists
    // before the window below. The comma expression runs the call and stores true.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();

    Fixture()
    {
        window->setFrame({0, 0, 300, 400});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<UIView> root() { return screen->view(); }
};

} // namespace

TEST(GestureTests, AButtonSendsItsActionByNameToItsTargetOnTouchUpInsideOnly)
{
    Fixture f;
    auto button = UIButton::make(UIButtonType::custom);
    button->setFrame({100, 100, 64, 64});
    // Selector::make ties the member function to the name that actions() reports back. One button
    // gets touchUpInside → toggleRecord: and touchDown → zoomIn.
    button->addTarget(f.screen, Selector::make<&Screen::toggleRecord>("toggleRecord:"), UIControlEvents::touchUpInside);
    button->addTarget(f.screen, Selector::make<&Screen::zoomIn>("zoomIn"), UIControlEvents::touchDown);
    f.root()->addSubview(button);
    EXPECT_EQ(button->actions(f.screen.get(), UIControlEvents::touchUpInside), (std::vector<std::string>{"toggleRecord:"}));
    EXPECT_EQ(button->actions(f.screen.get(), UIControlEvents::touchDown), (std::vector<std::string>{"zoomIn"}));

    // (130, 130) is inside the button's 100–164 square.
    pointer::press(*f.window, {130, 130});
    EXPECT_TRUE(button->isHighlighted());
    pointer::release(*f.window, {130, 130});
    // touchDown's action runs on press, and touchUpInside's on release inside.
    EXPECT_EQ(f.screen->calls, (std::vector<std::string>{"zoomIn", "toggleRecord:"}));
    EXPECT_EQ(f.screen->lastSender, button.get()) << "the button is the sender";

    // Dragged far away before lifting: touch-up outside, no action.
    f.screen->calls.clear();
    // Dragged to (290, 390), far outside the button: touchDown still fires, but the release sends
    // no touchUpInside and the highlight is gone.
    pointer::drag(*f.window, {130, 130}, {290, 390});
    EXPECT_EQ(f.screen->calls, (std::vector<std::string>{"zoomIn"}));
    EXPECT_FALSE(button->isHighlighted());

    // A disabled button takes no touches; nor does its gone target get called.
    button->setEnabled(false);
    f.screen->calls.clear();
    pointer::click(*f.window, {130, 130});
    EXPECT_TRUE(f.screen->calls.empty());
}

TEST(GestureTests, ADoubleTapOnAButtonWithADoubleTapRecogniserGivesOneTouchUpInsideAndOneRecognition)
{
    Fixture f;
    auto button = UIButton::make(UIButtonType::custom);
    button->setFrame({100, 100, 64, 64});
    // The button sends zoomIn on touchUpInside and also carries a two-tap recogniser.
    button->addTarget(f.screen, Selector::make<&Screen::zoomIn>("zoomIn"), UIControlEvents::touchUpInside);
    int doubleTaps = 0;
    auto doubleTap = UITapGestureRecognizer::make([&](UIGestureRecognizer&) { ++doubleTaps; });
    doubleTap->setNumberOfTapsRequired(2);
    button->addGestureRecognizer(doubleTap);
    f.root()->addSubview(button);

    // Two clicks 0.1 s and 1 point apart. The expected result is one zoomIn and one recognised
    // double tap.
    pointer::click(*f.window, {130, 130});
    f.loop.advance(0.1);
    pointer::click(*f.window, {131, 130});
    EXPECT_EQ(f.screen->calls.size(), 1u) << "the first tap reached the button, the second went to the recogniser";
    EXPECT_EQ(doubleTaps, 1);

    // Too slow for a double tap: two touch-ups, no recognition.
    f.loop.advance(1);
    f.screen->calls.clear();
    pointer::click(*f.window, {130, 130});
    f.loop.advance(UITapGestureRecognizer::kMaximumTapInterval + 0.05);
    pointer::click(*f.window, {130, 130});
    EXPECT_EQ(f.screen->calls.size(), 2u);
    EXPECT_EQ(doubleTaps, 1);
}

TEST(GestureTests, RecognisersOfAncestorsSeeTouchesAndSingleTapsDoNotWaitForDoubleTaps)
{
    Fixture f;
    // inner, at 50–150, is the view hit at (80, 80). The recognisers sit on its ancestor, preview,
    // at the window's origin.
    auto preview = UIView::make({0, 0, 300, 300});
    auto inner = UIView::make({50, 50, 100, 100});
    preview->addSubview(inner);
    f.root()->addSubview(preview);
    std::vector<std::string> seen;
    std::vector<double> where;
    auto single = UITapGestureRecognizer::make([&](UIGestureRecognizer& r) {
        seen.push_back("single");
        where.push_back(r.location(r.view().get()).x);
    });
    auto twice = UITapGestureRecognizer::make([&](UIGestureRecognizer&) { seen.push_back("double"); });
    twice->setNumberOfTapsRequired(2);
    preview->addGestureRecognizer(single);
    preview->addGestureRecognizer(twice);
    inner->addGestureRecognizer(UITapGestureRecognizer::make()); // one of the hit view's own does not stop them

    // Two clicks with no time passing between them. The single-tap recogniser fires for each one,
    // and the double fires after the second.
    pointer::click(*f.window, {80, 80});
    pointer::click(*f.window, {80, 80});
    EXPECT_EQ(seen, (std::vector<std::string>{"single", "single", "double"}));
    // preview sits at 0, 0, so 80 in the window is also 80 in its own space.
    EXPECT_EQ(where, (std::vector<double>{80, 80})) << "in the recogniser's view's space";

    // A target-action recogniser keeps its selector's name.
    auto open = UITapGestureRecognizer::make();
    open->addTarget(f.screen, Selector::make<&Screen::openLastSavedMedia>("openLastSavedMedia:"));
    EXPECT_EQ(open->actionNames(), (std::vector<std::string>{"openLastSavedMedia:"}));
    inner->addGestureRecognizer(open);
    // The wait keeps the new click from joining the earlier ones. (60, 60) hits inner, whose new
    // recogniser calls Screen.
    f.loop.advance(1);
    pointer::click(*f.window, {60, 60});
    EXPECT_EQ(f.screen->calls, (std::vector<std::string>{"openLastSavedMedia:"}));
}

TEST(GestureTests, ALongPressBeginsOnThePlatformClockAndCancelsTheButtonsTouch)
{
    Fixture f;
    auto button = UIButton::make(UIButtonType::custom);
    button->setFrame({100, 100, 64, 64});
    std::vector<std::string> events;
    button->addAction([&](UIControl&) { events.push_back("touchUpInside"); }, UIControlEvents::touchUpInside);
    button->addAction([&](UIControl&) { events.push_back("touchCancel"); }, UIControlEvents::touchCancel);
    auto press = UILongPressGestureRecognizer::make([&](UIGestureRecognizer& r) {
        events.push_back(r.state() == UIGestureRecognizer::State::began ? "began" : r.state() == UIGestureRecognizer::State::ended ? "ended" : "other");
    });
    // Half a second is needed: at 0.4 s nothing has happened. At 0.5 s the press begins and the
    // button gets touchCancel; the release then ends the press.
    press->setMinimumPressDuration(0.5);
    button->addGestureRecognizer(press);
    f.root()->addSubview(button);

    pointer::press(*f.window, {130, 130});
    f.loop.advance(0.4);
    EXPECT_TRUE(events.empty()) << "not yet";
    f.loop.advance(0.1);
    EXPECT_EQ(events, (std::vector<std::string>{"began", "touchCancel"}));
    pointer::release(*f.window, {130, 130});
    EXPECT_EQ(events.back(), "ended");

    // Lifted early: a plain tap.
    events.clear();
    // Released after 0.2 s. A further second passes to show that no late long press follows, only
    // the button's touchUpInside.
    pointer::press(*f.window, {130, 130});
    f.loop.advance(0.2);
    pointer::release(*f.window, {130, 130});
    f.loop.advance(1);
    EXPECT_EQ(events, (std::vector<std::string>{"touchUpInside"}));
}

TEST(GestureTests, SwipesComeFromDragsAndFromArrowKeysWhileNoTextHasTheFocus)
{
    Fixture f;
    auto preview = UIView::make({0, 0, 300, 300});
    f.root()->addSubview(preview);
    std::vector<std::string> swipes;
    using D = UISwipeGestureRecognizerDirection;
    // Eight recognisers: each of the four directions with one and with two fingers. The name is
    // copied into a std::string, so each lambda owns its own text.
    const std::pair<D, const char*> directions[] = {{D::up, "up"}, {D::down, "down"}, {D::left, "left"}, {D::right, "right"}};
    for (const auto& [direction, name] : directions)
        for (int fingers : {1, 2}) {
            auto swipe = UISwipeGestureRecognizer::make([&swipes, name = std::string(name), fingers](UIGestureRecognizer&) {
                swipes.push_back(name + std::to_string(fingers));
            });
            swipe->setDirection(direction);
            swipe->setNumberOfTouchesRequired(fingers);
            preview->addGestureRecognizer(swipe);
        }

    // 100 points right with 5 down gives right1. 90 points up gives up1. A 10-point move
    // recognises nothing.
    pointer::drag(*f.window, {150, 150}, {250, 155});
    pointer::drag(*f.window, {150, 150}, {150, 60});
    pointer::drag(*f.window, {150, 150}, {160, 160}); // too short
    EXPECT_EQ(swipes, (std::vector<std::string>{"right1", "up1"}));

    swipes.clear();
    // A plain arrow is a one-finger swipe. With Shift held it counts as two fingers, so down2.
    pointer::key(*f.window, Qt::Key_Left);
    pointer::key(*f.window, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(swipes, (std::vector<std::string>{"left1", "down2"}));

    // With a text view holding the keyboard, arrows move its caret instead.
    auto text = UITextView::make({0, 300, 300, 100});
    f.root()->addSubview(text);
    // The window is made active and the text view first responder. The run loop and Qt's queue are
    // then drained before the check.
    QApplication::setActiveWindow(f.window->widget());
    ASSERT_TRUE(text->becomeFirstResponder());
    f.loop.runUntilIdle();
    QApplication::processEvents();
    ASSERT_TRUE(text->isFirstResponder());
    swipes.clear();
    pointer::key(*f.window, Qt::Key_Left);
    EXPECT_TRUE(swipes.empty());
    // Forcing the editing to end drops the first responder, so arrows become swipes again.
    f.root()->endEditing(EndEditing::force);
    EXPECT_FALSE(text->isFirstResponder());
    pointer::key(*f.window, Qt::Key_Left);
    EXPECT_EQ(swipes, (std::vector<std::string>{"left1"}));
}

TEST(GestureTests, CtrlWithTheWheelPinchesAtThePointerAndAPauseEndsThePinch)
{
    Fixture f;
    auto preview = UIView::make({0, 0, 300, 300});
    f.root()->addSubview(preview);
    std::vector<std::pair<UIGestureRecognizer::State, double>> steps;
    preview->addGestureRecognizer(UIPinchGestureRecognizer::make([&](UIGestureRecognizer& r) {
        steps.push_back({r.state(), static_cast<UIPinchGestureRecognizer&>(r).scale()});
    }));
    // Two Ctrl-wheel steps of +120 at the same point. The first begins the pinch and the second
    // changes it, with scale above 1 and growing.
    pointer::wheel(*f.window, {150, 150}, 120, Qt::ControlModifier);
    pointer::wheel(*f.window, {150, 150}, 120, Qt::ControlModifier);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].first, UIGestureRecognizer::State::began);
    EXPECT_EQ(steps[1].first, UIGestureRecognizer::State::changed);
    EXPECT_GT(steps[1].second, steps[0].second);
    EXPECT_GT(steps[0].second, 1) << "wheel up spreads the fingers";
    // Half a second with no wheel ends the pinch, at the scale it had reached.
    f.loop.advance(0.5);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[2].first, UIGestureRecognizer::State::ended);
    EXPECT_NEAR(steps[2].second, steps[1].second, 1e-12) << "it ends at the scale it reached";

    // A step of −120 starts a new pinch from 1 and takes it below 1.
    pointer::wheel(*f.window, {150, 150}, -120, Qt::ControlModifier);
    EXPECT_LT(steps.back().second, 1) << "a new pinch starts from 1; wheel down closes";
}

TEST(GestureTests, TouchScreenFingersMakeTwoFingerSwipesAndPinches)
{
    Fixture f;
    // The test owns the device Qt makes for it.
    std::unique_ptr<QPointingDevice> touchScreen(QTest::createTouchDevice());
    // Raw pointer for the QTest calls; touchScreen keeps ownership.
    auto* device = touchScreen.get();
    auto preview = UIView::make({0, 0, 300, 300});
    f.root()->addSubview(preview);
    std::vector<std::string> seen;
    auto swipe = UISwipeGestureRecognizer::make([&](UIGestureRecognizer&) { seen.push_back("two-finger left"); });
    swipe->setDirection(UISwipeGestureRecognizerDirection::left);
    swipe->setNumberOfTouchesRequired(2);
    preview->addGestureRecognizer(swipe);
    double lastScale = 0;
    preview->addGestureRecognizer(UIPinchGestureRecognizer::make([&](UIGestureRecognizer& r) {
        lastScale = static_cast<UIPinchGestureRecognizer&>(r).scale();
        if (r.state() == UIGestureRecognizer::State::ended)
            seen.push_back("pinch");
    }));
    QWidget* widget = f.window->widget();

    // Two fingers 60 points apart vertically slide left together from x 200 to x 100 in 20-point
    // steps. Only the two-finger left swipe is expected.
    QTest::touchEvent(widget, device).press(0, QPoint(200, 100)).press(1, QPoint(200, 160));
    for (int x = 180; x >= 100; x -= 20)
        QTest::touchEvent(widget, device).move(0, QPoint(x, 100)).move(1, QPoint(x, 160));
    QTest::touchEvent(widget, device).release(0, QPoint(100, 100)).release(1, QPoint(100, 160));
    QApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"two-finger left"}));

    // Fingers spreading apart from 40 to 120 points: a pinch to scale 3.
    seen.clear();
    // Fingers start 40 apart and move to 60, 80, 100 and 120 apart. Released at 120, the pinch
    // ends at 120 / 40 = 3.
    QTest::touchEvent(widget, device).press(0, QPoint(130, 150)).press(1, QPoint(170, 150));
    for (int spread = 30; spread <= 60; spread += 10)
        QTest::touchEvent(widget, device).move(0, QPoint(150 - spread, 150)).move(1, QPoint(150 + spread, 150));
    QTest::touchEvent(widget, device).release(0, QPoint(90, 150)).release(1, QPoint(210, 150));
    QApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"pinch"}));
    EXPECT_NEAR(lastScale, 3, 0.01);
}
