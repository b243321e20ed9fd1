// The camera screen's capture-mode switch, layout and swap buttons, swipes and position grid,
// driven with keys, drags, presses and clicks on the window as a person drives them.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

#include "Bivista_Pro/app/LayoutPanel.h"
#include "Bivista_Pro/app/MetalImageView.h"
#include "Bivista_Pro/app/PipPositionPanel.h"
#include "ScreenFixture.h"
#include "ScreenFrames.h"
#include "platform/uikit/UIImpactFeedbackGenerator.h"
#include "platform/uikit/interface/PanelPresenter.h"
#include "platform/uikit/interface/Pointer.h"

using namespace bivista;
using testing_support::ScreenFixture;
using Impact = uikit::UIImpactFeedbackGenerator;

namespace {

// Takes the middle of the view's bounds and converts it with a null target, so the point is in the
// window's coordinates that the pointer helpers expect.
uikit::CGPoint centreOf(const uikit::UIView& view)
{
    const auto b = view.bounds();
    return view.convertPoint({b.midX(), b.midY()}, nullptr);
}

// The count is cumulative, so tests read it before an action and compare the difference
// afterwards, never an absolute number.
std::size_t lightTaps()
{
    return Impact::impactCount(Impact::FeedbackStyle::light);
}

// Both conditions are needed: the grid can stay in the hierarchy while hidden, or be unhidden but
// detached from the screen's view.
bool gridShown(ScreenFixture& f)
{
    const auto& grid = f.screen->pipPositionPanel();
    return grid->isDescendant(*f.screen->view()) && !grid->isHidden();
}

// The loop is advanced 0.6 s between press and release, so the button sees a held press rather
// than a click; a short click on the layout button opens the layout panel instead of the grid.
void longPress(ScreenFixture& f, const uikit::UIView& view)
{
    const auto at = centreOf(view);
    pointer::press(*f.window, at);
    f.loop.advance(0.6);
    pointer::release(*f.window, at);
    f.settle();
}

// The raw text stored under the key, or "" when there is none.
std::string stored(ScreenFixture& f, const std::string& key)
{
    // Returns "" both when nothing is stored and when the stored object has no text, so a missing
    // key and an empty one compare equal.
    const auto value = f.defaults->object(key);
    const std::string* text = value ? value->text() : nullptr;
    return text ? *text : std::string();
}

// Every key that is not right, left or up is named "down"; the names match the gesture field of
// the tracked events, such as "changeLayout gesture=right".
const char* keyName(int key)
{
    return key == Qt::Key_Right ? "right" : key == Qt::Key_Left ? "left" : key == Qt::Key_Up ? "up" : "down";
}

} // namespace

TEST(CameraScreenLayoutControlsTests, ArrowsStepThroughTheLayoutTableAndShiftArrowsMoveTheWindowInEveryLayout)
{
    ScreenFixture f;
    f.show();
    using L = LayoutMode;
    // The one-finger table: two columns (windows, side by side) joined by rows, no wrapping.
    const std::map<std::pair<L, int>, L> steps{
        {{L::pipSquare, Qt::Key_Right}, L::sbs1_1}, {{L::pipRect, Qt::Key_Right}, L::sbs2_1}, {{L::pipCircle, Qt::Key_Right}, L::sbs1_2},
        {{L::sbs1_1, Qt::Key_Left}, L::pipSquare}, {{L::sbs2_1, Qt::Key_Left}, L::pipRect}, {{L::sbs1_2, Qt::Key_Left}, L::pipCircle},
        {{L::pipSquare, Qt::Key_Up}, L::pipCircle}, {{L::pipRect, Qt::Key_Up}, L::pipSquare}, {{L::pipNone, Qt::Key_Up}, L::pipRect},
        {{L::sbs1_1, Qt::Key_Up}, L::sbs1_2}, {{L::sbs2_1, Qt::Key_Up}, L::sbs1_1},
        {{L::pipSquare, Qt::Key_Down}, L::pipRect}, {{L::pipRect, Qt::Key_Down}, L::pipNone}, {{L::pipCircle, Qt::Key_Down}, L::pipSquare},
        {{L::sbs1_1, Qt::Key_Down}, L::sbs2_1}, {{L::sbs1_2, Qt::Key_Down}, L::sbs1_1}};
    // Seven layouts times four arrows gives 28 cases; a pair missing from the table, such as
    // pipNone with Right or sbs1_2 with Up, must change nothing.
    for (L from : {L::pipSquare, L::pipRect, L::pipCircle, L::pipNone, L::sbs1_1, L::sbs2_1, L::sbs1_2})
        for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down}) {
            f.layout->setLayout(from);
            // Reading the events here discards whatever setLayout recorded, so the next read holds
            // only what the key caused.
            f.trackedEvents();
            const auto taps = lightTaps();
            pointer::key(*f.window, key);
            const auto step = steps.find({from, key});
            const std::string is = std::string(rawValue(from)) + " " + keyName(key);
            if (step == steps.end()) {
                EXPECT_EQ(f.layout->layout(), from) << is;
                // A refused step sends no event and no light tap; only the layout is checked
                // against the stored value when it moves.
                EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{}) << is << ": no move, no event";
                EXPECT_EQ(lightTaps(), taps) << is;
                continue;
            }
            EXPECT_EQ(f.layout->layout(), step->second) << is;
            // The stored preference holds the layout's raw value, the same text that appears after
            // "layout=" in the event.
            EXPECT_EQ(stored(f, "layoutMode"), std::string(rawValue(step->second))) << is;
            EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"changeLayout gesture=" + std::string(keyName(key)) + " layout="
                                                                   + std::string(rawValue(step->second))})
                << is;
            // Exactly one light tap per accepted step, whatever the direction.
            EXPECT_EQ(lightTaps(), taps + 1) << is;
        }

    // Two fingers move the window by one cell of the 3 × 3 grid, also where no window is drawn.
    f.layout->setLayout(L::sbs2_1);
    // Nine cells times four arrows; the layout is sbs2_1, which draws no window, yet the position
    // still moves.
    for (int cell = 0; cell < 9; ++cell)
        for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down}) {
            // The cast treats PipPosition values 0 to 8 as the grid's cells read row by row, which
            // matches tile 4 being mid and tile 8 bottomRight below.
            const auto from = static_cast<PipPosition>(cell);
            f.layout->setPipPosition(from);
            f.trackedEvents();
            // The bools add as 0 or 1: cell 5 (row 1, column 2) with Down gives row 2, column 2,
            // cell 8; with Right it gives column 3, which is off the grid, so nothing moves.
            const int row = cell / 3 + (key == Qt::Key_Down) - (key == Qt::Key_Up);
            const int column = cell % 3 + (key == Qt::Key_Right) - (key == Qt::Key_Left);
            // Shift with an arrow stands for the two-finger swipe.
            pointer::key(*f.window, key, Qt::ShiftModifier);
            const std::string is = std::string(rawValue(from)) + " " + keyName(key);
            if (row < 0 || row > 2 || column < 0 || column > 2) {
                EXPECT_EQ(f.layout->pipPosition(), from) << is;
                EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{}) << is << ": the grid's edge";
                continue;
            }
            const auto to = static_cast<PipPosition>(row * 3 + column);
            EXPECT_EQ(f.layout->pipPosition(), to) << is;
            EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"changePipPosition gesture=" + std::string(keyName(key))
                                                                   + " pipPosition=" + std::string(rawValue(to))})
                << is;
        }
    // None of the 36 two-finger moves may change the layout itself.
    EXPECT_EQ(f.layout->layout(), L::sbs2_1);

    // Two fingers on a touch screen, down the preview.
    std::unique_ptr<QPointingDevice> touchScreen(QTest::createTouchDevice());
    auto* widget = f.window->widget();
    f.layout->setPipPosition(PipPosition::mid);
    f.trackedEvents();
    // Two touch points 70 px apart go down together from y 200 to 300 in 20 px steps; 100 px
    // downward takes the window from mid one row down, to bottom.
    QTest::touchEvent(widget, touchScreen.get()).press(0, QPoint(150, 200)).press(1, QPoint(220, 200));
    for (int y = 220; y <= 300; y += 20)
        QTest::touchEvent(widget, touchScreen.get()).move(0, QPoint(150, y)).move(1, QPoint(220, y));
    QTest::touchEvent(widget, touchScreen.get()).release(0, QPoint(150, 300)).release(1, QPoint(220, 300));
    // Lets the queued touch events reach the screen before the position is checked.
    QApplication::processEvents();
    EXPECT_EQ(f.layout->pipPosition(), PipPosition::bottom);
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"changePipPosition gesture=down pipPosition=bottom"});

    // A drag of the mouse across the preview is a one-finger swipe.
    f.layout->setLayout(L::pipRect);
    f.trackedEvents();
    // A drag of 150 px right and only 5 px down counts as a right swipe, and the table maps
    // pipRect with Right to sbs2_1.
    pointer::drag(*f.window, {100, 300}, {250, 305});
    EXPECT_EQ(f.layout->layout(), L::sbs2_1);
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"changeLayout gesture=right layout=sbs2_1"});
}

TEST(CameraScreenLayoutControlsTests, TheGridOpensByPressingTheLayoutButtonOnlyForAWindowAndEachPickIsOneEvent)
{
    ScreenFixture f;
    f.show();
    auto& presenter = uikit::PanelPresenter::shared();
    const auto& layoutButton = *f.screen->controls().layoutButton;
    // Without a window there is nothing to place: the press opens neither the grid nor the panel.
    for (LayoutMode none : {LayoutMode::pipNone, LayoutMode::sbs1_1, LayoutMode::sbs2_1, LayoutMode::sbs1_2}) {
        f.layout->setLayout(none);
        longPress(f, layoutButton);
        EXPECT_FALSE(gridShown(f)) << rawValue(none);
        EXPECT_EQ(presenter.current(), nullptr) << rawValue(none);
    }

    f.layout->setLayout(LayoutMode::pipCircle);
    f.layout->setPipPosition(PipPosition::topRight);
    f.pumpFrame();
    f.trackedEvents();
    longPress(f, layoutButton);
    ASSERT_TRUE(gridShown(f));
    EXPECT_EQ(presenter.current(), nullptr) << "the press is the grid's, not the panel's";
    const auto& grid = f.screen->pipPositionPanel();
    // The grid must cover exactly the composite preview's frame.
    EXPECT_EQ(grid->frame(), f.screen->metalCompositeView()->frame()) << "exactly over the preview";
    // The grab may return nothing; the picture is saved only when there is one.
    if (auto shot = f.grab())
        ScreenFixture::save(*shot, "grid-by-long-press.png");

    // Shown three times (the press, and twice as the panel's grid button asks), one pick is one
    // event and one tap.
    const auto taps = lightTaps();
    // Tile 4 is the centre of the 3 × 3 grid, hence mid.
    pointer::click(*f.window, centreOf(*grid->tiles()[4]));
    EXPECT_FALSE(gridShown(f));
    EXPECT_EQ(f.layout->pipPosition(), PipPosition::mid);
    // Showing and hiding at once, then showing again, must not leave extra subscriptions on the
    // grid's selection signal, which would send one pick as several events.
    f.screen->showPipPositionPanel();
    f.screen->hidePipPositionPanel();
    EXPECT_FALSE(gridShown(f));
    f.screen->showPipPositionPanel();
    f.settle();
    pointer::click(*f.window, centreOf(*grid->tiles()[8]));
    EXPECT_FALSE(gridShown(f));
    EXPECT_EQ(f.layout->pipPosition(), PipPosition::bottomRight);
    EXPECT_EQ(stored(f, "pipPosition"), std::string("bottomRight"));
    // Two picks, two events, with no gesture field because they are clicks on tiles.
    EXPECT_EQ(f.trackedEvents(), (std::vector<std::string>{"changePipPosition pipPosition=mid", "changePipPosition pipPosition=bottomRight"}));
    EXPECT_EQ(lightTaps(), taps + 2);
    // A single subscriber after three shows is what keeps each pick to one event and one tap.
    EXPECT_EQ(grid->onSelected().subscriberCount(), 1u);

    // A short click opens the layout panel at the bottom, and its close button hides it again.
    pointer::click(*f.window, centreOf(layoutButton));
    EXPECT_EQ(presenter.current(), f.screen->layoutPanel());
    EXPECT_FALSE(gridShown(f));
    f.grab();
    EXPECT_TRUE(f.screen->layoutPanel()->isDescendant(*f.screen->view()));
    // The panel's bounds are converted with a null target, so maxY is its bottom edge in the
    // window's coordinates.
    EXPECT_NEAR(f.screen->layoutPanel()->convertRect(f.screen->layoutPanel()->bounds(), nullptr).maxY(), 844, 0.5);
    pointer::click(*f.window, centreOf(*f.screen->layoutPanel()->dismissButton()));
    f.grab();
    EXPECT_EQ(presenter.current(), nullptr);
    // The panel was opened and closed after the two picks were read, so any event now would come
    // from the panel alone.
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{}) << "opening and closing the panel is no change";
}

TEST(CameraScreenLayoutControlsTests, TheCaptureModeSwitchAndTheSwapButtonChangeStoreAndTellOnce)
{
    ScreenFixture f;
    f.show();
    const auto& c = f.screen->controls();
    // The screen starts in video mode; the test relies on this to predict each switch.
    ASSERT_EQ(f.screen->captureMode(), CaptureMode::video);
    f.trackedEvents();
    const auto taps = lightTaps();

    pointer::click(*f.window, centreOf(*c.captureModeButton));
    EXPECT_EQ(f.screen->captureMode(), CaptureMode::photo);
    EXPECT_EQ(f.app.lastUsedCaptureMode(), CaptureMode::photo);
    // The mode and the stored last-used mode change at once, but the buttons are swapped only when
    // the main queue turns, in settle.
    EXPECT_FALSE(c.recordButton->isHidden()) << "the controls follow on a later turn";
    f.settle();
    EXPECT_EQ(c.captureModeButton->title(uikit::UIControlState::normal), title(CaptureMode::photo));
    EXPECT_TRUE(c.recordButton->isHidden());
    EXPECT_FALSE(c.takePhotoButton->isHidden());
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"changeCaptureMode captureMode=photo"});
    EXPECT_EQ(lightTaps(), taps + 1);
    f.pumpFrame();
    if (auto shot = f.grab())
        ScreenFixture::save(*shot, "photo-mode.png");

    // Twice before the main queue turns: both updates run, in order, each showing the mode then.
    pointer::click(*f.window, centreOf(*c.captureModeButton));
    pointer::click(*f.window, centreOf(*c.captureModeButton));
    f.settle();
    EXPECT_EQ(f.screen->captureMode(), CaptureMode::photo);
    EXPECT_EQ(c.captureModeButton->title(uikit::UIControlState::normal), title(CaptureMode::photo));
    EXPECT_TRUE(c.recordButton->isHidden());
    // Each click is its own event, even though the mode ends where it began.
    EXPECT_EQ(f.trackedEvents(), (std::vector<std::string>{"changeCaptureMode captureMode=video", "changeCaptureMode captureMode=photo"}));

    // The swap button says no gesture; the double click on the preview says "tap2".
    ASSERT_EQ(f.layout->layoutSwitch(), LayoutSwitch::ab);
    pointer::click(*f.window, centreOf(*c.switchLayoutButton));
    EXPECT_EQ(f.layout->layoutSwitch(), LayoutSwitch::ba);
    EXPECT_EQ(stored(f, "switchLayout"), std::string("ba"));
    // Two clicks at the same point of the preview count as the double click that the event reports
    // as "tap2".
    pointer::click(*f.window, {195, 300});
    pointer::click(*f.window, {195, 300});
    EXPECT_EQ(f.layout->layoutSwitch(), LayoutSwitch::ab);
    EXPECT_EQ(f.trackedEvents(), (std::vector<std::string>{"switchLayoutAB layoutSwitch=ba", "switchLayoutAB gesture=tap2 layoutSwitch=ab"}));
    // Five taps: the first mode click, the two quick mode clicks, the swap button and the double
    // click.
    EXPECT_EQ(lightTaps(), taps + 5);
}

namespace {

// Records the zoom panel's calls and hands them on to the screen, which closes the panel.
class ForwardingZoomDelegate : public ZoomPanelDelegate {
public:
    // The delegate holds the screen through a shared_ptr, so the screen lives at least as long as
    // the delegate.
    explicit ForwardingZoomDelegate(std::shared_ptr<MainViewController> screen) : m_screen(std::move(screen)) {}
    void didSelectLens(ZoomLens lens) override { m_screen->didSelectLens(lens); }
    void didChangeZoomFactor(double factor) override { m_screen->didChangeZoomFactor(factor); }
    // Counting before forwarding lets the test tell how many times the zoom panel's close path
    // ran, while the screen still closes the panel.
    void didTapClose() override
    {
        ++closes;
        m_screen->didTapClose();
    }
    // Reset to zero before each case, so it holds the closes of one gesture only.
    int closes = 0;

private:
    std::shared_ptr<MainViewController> m_screen;
};

} // namespace

// The layout and zoom panels used to close only with their own button: Esc and a click on the
// preview above them did nothing. Now both close the panel exactly as the button does, and the
// click reaches nothing else: no swap of a double click, no swipe of a drag.
TEST(CameraScreenLayoutControlsTests, EscAndAClickBesideAPanelCloseItAsItsCloseButtonDoesAndDoNothingElse)
{
    ScreenFixture f;
    f.show();
    auto& presenter = uikit::PanelPresenter::shared();
    const auto& c = f.screen->controls();
    // Replacing the zoom panel's delegate routes its calls through the counter on their way to the
    // screen.
    auto zoomDelegate = std::make_shared<ForwardingZoomDelegate>(f.screen);
    f.screen->zoomPanel()->setDelegate(zoomDelegate);
    int layoutDismissals = 0;
    auto counting = f.screen->layoutPanel()->onDismiss().sink([&] { ++layoutDismissals; });
    const uikit::CGPoint onPreview{195, 300};

    enum class Panel { layout, zoom };
    enum class Gesture { escape, click, doubleClick, drag, closeButton };
    // The names are indexed by the enums' integer values, so their order must follow the
    // declaration order of Panel and Gesture.
    const char* panelNames[] = {"layout panel", "zoom panel"};
    const char* gestureNames[] = {"Esc", "a click on the preview", "a double click on the preview", "a drag across the preview",
        "the close button"};
    for (Panel panel : {Panel::layout, Panel::zoom})
        for (Gesture gesture : {Gesture::closeButton, Gesture::escape, Gesture::click, Gesture::doubleClick, Gesture::drag}) {
            SCOPED_TRACE(std::string(panelNames[int(panel)]) + ", " + gestureNames[int(gesture)]);
            // The layout panel opens with a click on its button, the zoom panel with a long press
            // on the zoom button.
            if (panel == Panel::layout)
                pointer::click(*f.window, centreOf(*c.layoutButton));
            else
                longPress(f, *c.zoomButton);
            f.grab();
            // Both branches of the conditional need the same type, so the layout panel is
            // converted to a view pointer explicitly.
            const std::shared_ptr<uikit::UIView> shown = panel == Panel::layout ? std::shared_ptr<uikit::UIView>(f.screen->layoutPanel())
                                                                                 : f.screen->zoomPanel();
            // If the panel did not open, the rest of the case would check nothing, so the test
            // stops here.
            ASSERT_EQ(presenter.current(), shown);
            f.trackedEvents();
            const auto layout = f.layout->layout();
            const auto layoutSwitch = f.layout->layoutSwitch();
            const auto taps = lightTaps();
            layoutDismissals = 0;
            zoomDelegate->closes = 0;

            switch (gesture) {
            case Gesture::escape: pointer::key(*f.window, Qt::Key_Escape); break;
            case Gesture::click: pointer::click(*f.window, onPreview); break;
            case Gesture::doubleClick:
                pointer::click(*f.window, onPreview);
                pointer::click(*f.window, onPreview);
                break;
            // A 200 px horizontal drag would otherwise be a one-finger swipe that changes the
            // layout.
            case Gesture::drag: pointer::drag(*f.window, {100, 300}, {300, 300}); break;
            case Gesture::closeButton: {
                const auto& button = panel == Panel::layout ? *f.screen->layoutPanel()->dismissButton() : *f.screen->zoomPanel()->dismissButton();
                pointer::click(*f.window, centreOf(button));
                break;
            }
            }
            f.grab();
            EXPECT_EQ(presenter.current(), nullptr);
            EXPECT_FALSE(shown->isDescendant(*f.screen->view()));
            // The layout panel's dismiss signal fires once and the zoom delegate is never told, or
            // the other way round for the zoom panel.
            EXPECT_EQ(layoutDismissals, panel == Panel::layout ? 1 : 0) << "the close button's own call, once";
            EXPECT_EQ(zoomDelegate->closes, panel == Panel::zoom ? 1 : 0);
            EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{}) << "as the close button: no event";
            EXPECT_EQ(f.layout->layout(), layout) << "no swipe";
            EXPECT_EQ(f.layout->layoutSwitch(), layoutSwitch) << "no swap";
            EXPECT_EQ(lightTaps(), taps);
        }

    // Closed, the preview answers again: a double click swaps.
    pointer::click(*f.window, onPreview);
    pointer::click(*f.window, onPreview);
    EXPECT_EQ(f.trackedEvents(), (std::vector<std::string>{"switchLayoutAB gesture=tap2 layoutSwitch=ba"}));

    // Inside the panel a click does what it does, and a click on its blank part closes nothing.
    pointer::click(*f.window, centreOf(*c.layoutButton));
    f.grab();
    const auto& panel = *f.screen->layoutPanel();
    // A layout button inside the panel changes the layout with a plain click, so the event has no
    // gesture field.
    pointer::click(*f.window, centreOf(*panel.buttons().at(LayoutMode::sbs1_1)));
    const auto frame = panel.convertRect(panel.bounds(), nullptr);
    // A point 8 px inside the panel's top-left corner is taken to be blank panel area, which must
    // not close it.
    pointer::click(*f.window, {frame.x + 8, frame.y + 8});
    f.grab();
    EXPECT_EQ(presenter.current(), f.screen->layoutPanel());
    EXPECT_EQ(f.layout->layout(), LayoutMode::sbs1_1);
    EXPECT_EQ(f.trackedEvents(), (std::vector<std::string>{"changeLayout layout=sbs1_1"}));
    pointer::key(*f.window, Qt::Key_Escape);
    f.grab();
    EXPECT_EQ(presenter.current(), nullptr);
    // A second Esc with no panel open must send no event.
    pointer::key(*f.window, Qt::Key_Escape);
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{}) << "Esc with nothing open does nothing";
}

// Esc hides the position grid as its button would: no position chosen, no event.
TEST(CameraScreenLayoutControlsTests, EscHidesThePositionGridChoosingNothing)
{
    ScreenFixture f;
    f.show();
    f.layout->setLayout(LayoutMode::pipSquare);
    f.layout->setPipPosition(PipPosition::topLeft);
    f.settle();
    // Opened both ways: held on the layout button, and by the layout panel's grid button.
    for (bool fromPanel : {false, true}) {
        SCOPED_TRACE(fromPanel ? "by the panel's grid button" : "by a press");
        if (fromPanel) {
            pointer::click(*f.window, centreOf(*f.screen->controls().layoutButton));
            f.grab();
            pointer::click(*f.window, centreOf(*f.screen->layoutPanel()->movePipButton()));
        } else {
            longPress(f, *f.screen->controls().layoutButton);
        }
        f.grab();
        ASSERT_TRUE(gridShown(f));
        f.trackedEvents();
        const auto taps = lightTaps();
        pointer::key(*f.window, Qt::Key_Escape);
        f.grab();
        EXPECT_FALSE(gridShown(f));
        // The layout model's grid flag must be cleared too, not only the view hidden.
        EXPECT_FALSE(f.layout->showPipGrid());
        // The position set before the loop, topLeft, must survive Esc in both cases.
        EXPECT_EQ(f.layout->pipPosition(), PipPosition::topLeft);
        EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{});
        EXPECT_EQ(lightTaps(), taps);
    }
}

namespace {

// The names of the usage events, without their parameters.
std::vector<std::string> eventNames(ScreenFixture& f)
{
    // Keeps the text before the first space; an event with no parameters has no space, so find
    // returns npos and the whole string is kept.
    std::vector<std::string> names;
    for (const auto& event : f.trackedEvents())
        names.push_back(event.substr(0, event.find(' ')));
    return names;
}

} // namespace

// At the smallest window (the first size on a 1024 × 600 screen is close to it) every control of
// the camera screen lies whole in the window, is what a click on it reaches, and does what it does
// in a phone-sized window.
TEST(CameraScreenLayoutControlsTests, AtTheSmallestWindowEveryControlIsWholeAndAnswersAClick)
{
    ScreenFixture f;
    f.show();
    const auto minimum = MainViewController::minimumWindowSize();
    // The assertion pins the minimum at 336 × 520, so the checks below test that size.
    ASSERT_EQ(minimum, (uikit::CGSize{336, 520}));
    f.window->setFrame({0, 0, minimum.width, minimum.height});
    // The teleprompter is shown so that its scroll button is among the controls checked.
    f.screen->setTeleprompterShown(true);
    f.settle();
    f.pumpFrame();
    const auto& c = f.screen->controls();
    const uikit::CGRect window{0, 0, minimum.width, minimum.height};

    // Whole, and on top where it lies: idle and while recording.
    auto reachable = [&](const char* name, const std::shared_ptr<uikit::UIView>& view) {
        SCOPED_TRACE(name);
        const auto frame = testing_support::inWindow(*view);
        EXPECT_TRUE(testing_support::inside(frame, window)) << testing_support::describe(frame);
        const auto hit = f.window->hitTest(centreOf(*view), nullptr);
        EXPECT_TRUE(hit && hit->isDescendant(*view)) << "a click at its centre reaches it";
    };
    for (const auto& [name, view] : std::vector<std::pair<const char*, std::shared_ptr<uikit::UIView>>>{{"record", c.recordButton},
             {"captureMode", c.captureModeButton}, {"switchLayout", c.switchLayoutButton}, {"layout", c.layoutButton},
             {"zoom", c.zoomButton}, {"flash", c.flashButton}, {"settings", c.settingsButton}, {"textScroll", c.textPromptScrollButton},
             {"microphone", c.microphoneButton}})
        reachable(name, view);
    if (auto shot = f.grab())
        ScreenFixture::save(*shot, "smallest-window-336x520.png");
    f.trackedEvents();

    // What each click does.
    auto click = [&](const uikit::UIView& view) {
        pointer::click(*f.window, centreOf(view));
        f.loop.advance(1);
        f.settle();
    };
    click(*c.switchLayoutButton);
    click(*c.flashButton);
    click(*c.zoomButton);
    // Two mode clicks return to video, so the later checks start from the default mode.
    click(*c.captureModeButton);
    click(*c.captureModeButton);
    // Reading the names also clears the recorded events, so the next check counts only what
    // follows.
    EXPECT_EQ(eventNames(f), (std::vector<std::string>{"switchLayoutAB", "tapTorch", "quickZoom", "changeCaptureMode", "changeCaptureMode"}));
    EXPECT_EQ(f.screen->captureMode(), CaptureMode::video);

    click(*c.layoutButton);
    EXPECT_EQ(uikit::PanelPresenter::shared().current(), f.screen->layoutPanel());
    // Esc closes the layout panel before the microphone button is tried.
    pointer::key(*f.window, Qt::Key_Escape);
    f.loop.advance(1);
    click(*c.microphoneButton);
    EXPECT_TRUE(f.alert()) << "the microphone choice";
    // Esc dismisses the microphone alert so that the settings button is reachable.
    pointer::key(*f.window, Qt::Key_Escape);
    f.loop.advance(1);
    f.settle();
    click(*c.settingsButton);
    EXPECT_TRUE(f.screen->presentedViewController()) << "the settings";
    // Opening and closing the layout panel and the microphone alert add no events; only the
    // settings click does.
    EXPECT_EQ(eventNames(f), (std::vector<std::string>{"tapSettings"}));
    // Dismissed without animation, so the record button is usable right after the settle.
    f.screen->dismiss(uikit::Animated::no);
    f.settle();

    click(*c.recordButton);
    EXPECT_TRUE(f.screen->isRecordingShown());
    EXPECT_TRUE(f.screen->camera()->isRecording());
    // While recording: the small photo button and the duration label show, whole and reachable.
    reachable("miniPhoto", c.miniTakePhotoButton);
    EXPECT_TRUE(testing_support::inside(testing_support::inWindow(*c.durationLabel), window));
    // The loop is advanced by kRecordButtonLock before the second click on the record button,
    // which the test expects to stop the recording.
    f.loop.advance(MainViewController::kRecordButtonLock);
    click(*c.recordButton);
    EXPECT_FALSE(f.screen->camera()->isRecording());
    EXPECT_FALSE(f.screen->isRecordingShown());
    // Starting and stopping the recording gives a single recordVideo event.
    EXPECT_EQ(eventNames(f), (std::vector<std::string>{"recordVideo"}));
}
