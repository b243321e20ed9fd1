/*
 * Checks how hosted declarative views answer input. State must survive a re-evaluation and restart
 * when a view is placed again, and a sheet's binding is cleared when it is dismissed, by key or by
 * a close button. Multi-tap gestures, clicks released outside a button, a hosting view that
 * outlives its controller, and State held in a closure are also tested. The helpers find labels by
 * text prefix in depth-first order, click their window centres, and then settle. `advance` moves
 * the platform clock for timed behaviour.
 */
#include <gtest/gtest.h>

#include "Fixture.h"
#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UINavigationController.h"

using namespace swiftui;
using swiftui_testing::all;
using swiftui_testing::HostedWindow;
using swiftui_testing::windowFrame;

namespace {

// The count label comes before the button's label. A prefix such as "c " matches both "c 2" and "c
// more", but the depth-first search finds the count first.
struct Counter : View<Counter> {
    explicit Counter(std::string name) : name(std::move(name)) {}
    std::string name;
    State<int> count{0};
    AnyView body() const
    {
        return VStack(Text(name + " " + std::to_string(count.get())),
            Button([count = count] { count.set(count.get() + 1); }, Text(name + " more")));
    }
};

// Unlike an exact-text search, this returns the first label in depth-first order whose text starts
// with `prefix`, or nullptr.
std::shared_ptr<uikit::UILabel> label(const uikit::UIViewPtr& root, const std::string& prefix)
{
    for (auto& candidate : all<uikit::UILabel>(root))
        if (candidate->text().starts_with(prefix))
            return candidate;
    return nullptr;
}

// The centre of `view` in window coordinates, as `pointer::click` takes it.
uikit::CGPoint centre(const uikit::UIView& view)
{
    const auto frame = windowFrame(view);
    return {frame.x + frame.width / 2, frame.y + frame.height / 2};
}

// Clicks the middle of the label that starts with `prefix` under `root`.
void click(HostedWindow& f, const uikit::UIViewPtr& root, const std::string& prefix)
{
    auto target = label(root, prefix);
    // On failure, `ASSERT_TRUE` returns from this helper only, not from the calling test.
    ASSERT_TRUE(target) << prefix;
    pointer::click(*f.window, centre(*target));
    f.settle();
}

std::shared_ptr<UIHostingController> presentedSheet(HostedWindow& f)
{
    // Null when nothing is presented, or when the presented controller is not a hosting
    // controller.
    return std::dynamic_pointer_cast<UIHostingController>(f.controller->presentedViewController());
}

} // namespace

TEST(InteractionTests, StateSurvivesReevaluationAndStartsAfreshWhereTheViewIsPlacedAgain)
{
    struct Screen : View<Screen> {
        State<int> ticks{0};
        State<bool> showsCounter{true};
        AnyView body() const
        {
            return VStack(Text("ticks " + std::to_string(ticks.get())),
                Button([ticks = ticks] { ticks.set(ticks.get() + 1); }, Text("add a tick")),
                Button([shows = showsCounter] { shows.set(!shows.get()); }, Text("swap")),
                showsCounter.get() ? AnyView(Counter("c")) : AnyView(Text("no counter")));
        }
    };
    HostedWindow f(Screen{});
    auto root = f.host().shared_from_this();
    click(f, root, "c more");
    click(f, root, "c more");
    // Kept so that a later check can compare label identity, not just text.
    const auto shown = label(root, "c ");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), "c 2");

    // Changing `ticks` evaluates the screen's body again, which rebuilds the `Counter` value.
    click(f, root, "add a tick");
    EXPECT_EQ(label(root, "ticks")->text(), "ticks 1");
    EXPECT_EQ(label(root, "c ")->text(), "c 2") << "the parent evaluated again; the counter kept its state";
    EXPECT_EQ(label(root, "c "), shown) << "and its label";

    // Swapping replaces the counter with a text. Swapping back places a new counter.
    click(f, root, "swap");
    EXPECT_FALSE(label(root, "c "));
    click(f, root, "swap");
    EXPECT_EQ(label(root, "c ")->text(), "c 0") << "placed anew, the counter starts from its initial value";
}

TEST(InteractionTests, ASheetShowsFreshStateEachTimeAndClearsItsBindingWhenDismissed)
{
    struct Screen : View<Screen> {
        State<bool> showsSheet{false};
        AnyView body() const
        {
            // The button's text shows the binding's value, and the sheet is presented while it is
            // true.
            return Button([shows = showsSheet] { shows.set(!shows.get()); }, Text(showsSheet.get() ? "shown" : "hidden"))
                .sheet(showsSheet.binding(), [] { return Counter("sheet"); });
        }
    };
    HostedWindow f(Screen{});
    auto root = f.host().shared_from_this();
    // The second round expects "sheet 0" again, even though the first round raised it to 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        click(f, root, "hidden");
        // Gives the presentation half a second of platform clock.
        f.advance(0.5);
        auto sheet = presentedSheet(f);
        ASSERT_TRUE(sheet);
        auto content = sheet->view();
        ASSERT_TRUE(label(content, "sheet "));
        EXPECT_EQ(label(content, "sheet ")->text(), "sheet 0");
        click(f, content, "sheet more");
        EXPECT_EQ(label(content, "sheet ")->text(), "sheet 1");
        EXPECT_EQ(label(root, "shown")->text(), "shown");

        // Escape dismisses the sheet, and dismissing sets the binding back to false, so the button
        // reads "hidden" again.
        pointer::key(*f.window, Qt::Key_Escape);
        f.advance(0.5);
        EXPECT_FALSE(presentedSheet(f));
        ASSERT_TRUE(label(root, "hidden")) << "dismissing the sheet set the binding back";
    }
}

TEST(InteractionTests, ACloseButtonInTheNavigationBarDismissesTheSheetThroughThePresentationMode)
{
    struct WrapInNavigationWithClose {
        Environment<Binding<PresentationMode>> presentationMode{&EnvironmentValues::presentationMode};
        AnyView body(AnyView content) const
        {
            auto close = Button(
                [mode = presentationMode] {
                    // Copies the mode out, dismisses the copy, and writes it back through the
                    // binding, so the sheet's `showsSheet` becomes false.
                    auto value = mode.get().get();
                    value.dismiss();
                    mode.get().set(value);
                },
                Image::systemName("xmark").padding());
            // Nothing on the leading side; the close button goes at the trailing end.
            return NavigationView(content.navigationBarItems(std::nullopt, AnyView(close)));
        }
    };
    struct Screen : View<Screen> {
        State<bool> showsSheet{true};
        AnyView body() const
        {
            return Text(showsSheet.get() ? "shown" : "hidden").sheet(showsSheet.binding(), [] {
                return Text("About us").navigationBarTitle("About").modifier(WrapInNavigationWithClose{});
            });
        }
    };
    // The sheet starts shown, so advancing the clock presents it without a click.
    HostedWindow f(Screen{});
    f.advance(0.5);
    auto sheet = presentedSheet(f);
    ASSERT_TRUE(sheet);
    auto bars = all<uikit::UINavigationBar>(sheet->view());
    ASSERT_EQ(bars.size(), 1u);
    auto title = label(bars[0], "About");
    ASSERT_TRUE(title) << "the content's title shows in the wrapper's bar";
    EXPECT_EQ(title->text(), "About");
    // The one control of the bar that is not the bar's own button: the close button, at the
    // trailing end.
    std::shared_ptr<uikit::UIControl> close;
    // Skips the bar's own `UIButton`s and hidden controls. If several match, the last one wins.
    for (auto& control : all<uikit::UIControl>(bars[0]))
        if (!std::dynamic_pointer_cast<uikit::UIButton>(control) && !control->isHidden())
            close = control;
    ASSERT_TRUE(close);
    const auto closeFrame = windowFrame(*close);
    EXPECT_GT(closeFrame.x, windowFrame(*bars[0]).width / 2);
    // 17 for the symbol plus 16 of default padding on each side.
    EXPECT_EQ(closeFrame.width, 17 + 32) << "the symbol with the default padding";

    swiftui_testing::saveScreenshot(*f.window->snapshot(), "sheet-with-close-button.png");
    pointer::click(*f.window, centre(*close));
    f.advance(0.5);
    EXPECT_FALSE(presentedSheet(f));
    EXPECT_TRUE(label(f.host().shared_from_this(), "hidden"));
}

TEST(InteractionTests, AMultipleTapGestureFiresOnlyOnItsFullCountOfTaps)
{
    // Runs the same checks for a double tap and for five taps.
    for (int count : {2, 5}) {
        SCOPED_TRACE(count);
        auto taps = std::make_shared<int>(0);
        HostedWindow f(Text("tap here").padding().onTapGesture(count, [taps] { ++*taps; }));
        const auto target = centre(*label(f.host().shared_from_this(), "tap here"));
        // Each click is followed by 0.2 seconds of clock and a settle.
        auto tapQuickly = [&](int times) {
            for (int i = 0; i < times; ++i) {
                pointer::click(*f.window, target);
                f.advance(0.2);
            }
        };
        tapQuickly(count - 1);
        // A pause of a second ends the partial sequence.
        f.advance(1.0);
        EXPECT_EQ(*taps, 0) << "one tap short";
        tapQuickly(count);
        EXPECT_EQ(*taps, 1) << "the full count within the interval";
        // Count minus one taps, then 0.2 plus 0.5 seconds of gap, then one more tap: the last tap
        // arrives too late to complete the count.
        tapQuickly(count - 1);
        f.advance(0.5);
        tapQuickly(1);
        f.advance(1.0);
        EXPECT_EQ(*taps, 1) << "the last tap came too late";
    }
}

TEST(InteractionTests, AButtonRunsItsActionOnAClickInsideOnly)
{
    auto clicks = std::make_shared<int>(0);
    HostedWindow f(Button([clicks] { ++*clicks; }, Text("Press").padding()), {300, 300});
    // `at` throws if the hosted tree has no control.
    auto button = all<uikit::UIControl>(f.host().shared_from_this()).at(0);
    const auto at = centre(*button);
    pointer::click(*f.window, at);
    f.settle();
    EXPECT_EQ(*clicks, 1);
    // Presses at the centre and releases 140 points right of it and 140 points below it, well
    // outside the padded button.
    pointer::drag(*f.window, at, {at.x + 140, at.y + 140});
    f.settle();
    EXPECT_EQ(*clicks, 1) << "released far outside";
}

TEST(InteractionTests, AHostingViewKeepsWorkingAfterItsControllerIsGone)
{
    HostedWindow f(Text("window"));
    auto controller = UIHostingController::make(Counter("kept"));
    auto view = controller->hostingView();
    // Only the hosting view is kept; it is then placed inside the window's own hosting view.
    controller.reset();
    view->setFrame({0, 100, 300, 200});
    f.host().addSubview(view);
    f.settle();
    // The counter must still answer a click and show "kept 1".
    click(f, view, "kept more");
    EXPECT_EQ(label(view, "kept ")->text(), "kept 1");
}

TEST(InteractionTests, AStateThatARowsActionHoldsIsNotTakenForOneOfTheRowsOwn)
{
    // The row keeps a closure over its parent's State, and a State of its own.
    struct Row : View<Row> {
        Row(std::string title, std::function<void()> action) : title(std::move(title)), action(std::move(action)) {}
        std::string title;
        std::function<void()> action;
        State<int> taps{0};
        AnyView body() const
        {
            // The button runs the row's own increment first, then the parent's action.
            return Button(
                [action = action, taps = taps] {
                    taps.set(taps.get() + 1);
                    action();
                },
                Text(title + " " + std::to_string(taps.get())));
        }
    };
    struct Screen : View<Screen> {
        State<bool> on{false};
        AnyView body() const
        {
            // Switched on, the action no longer holds the State: what the row holds changes.
            std::function<void()> action = [on = on] { on.set(!on.get()); };
            if (on.get())
                action = [] {};
            return VStack(Text(on.get() ? "on" : "off"), Row("toggle", action));
        }
    };
    HostedWindow f(Screen{});
    auto root = f.host().shared_from_this();
    // The first click raises the row's count to 1 and turns `on` true.
    click(f, root, "toggle");
    EXPECT_TRUE(label(root, "on"));
    EXPECT_EQ(label(root, "toggle")->text(), "toggle 1");
    // Now the action is empty, so `on` stays true, but the row's count must still rise, to 2.
    click(f, root, "toggle");
    EXPECT_TRUE(label(root, "on"));
    EXPECT_EQ(label(root, "toggle")->text(), "toggle 2") << "the row's own state stayed its own";
}
