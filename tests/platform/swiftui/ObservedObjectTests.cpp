// A level meter shaped like the camera screen's: bars in a column that follow an observed model.

#include <gtest/gtest.h>

#include <ranges>

#include "Fixture.h"
#include "platform/swiftui/SwiftUI.h"
#include "platform/combine/ObservableObject.h"
#include "platform/uikit/interface/UILabel.h"

using namespace swiftui;
using swiftui_testing::HostedWindow;

namespace {

// Model with a single published level. The tests set percentage from outside and expect views
// observing the model to be evaluated again.
class MeteringModel : public combine::ObservableObject {
public:
    MeteringModel() { announce(percentage); }
    combine::Published<float> percentage{0};
};

int g_cellEvaluations = 0;

// One bar of the meter. It keeps no state of its own and recomputes the fill from the binding on
// each evaluation.
struct MeterCell : View<MeterCell> {
    MeterCell(int bars, float lower, float upper, Binding<float> percentage, HorizontalAlignment alignment)
        : bars(bars), lower(lower), upper(upper), percentage(std::move(percentage)), alignment(alignment) {}
    int bars;
    float lower, upper;
    Binding<float> percentage;
    HorizontalAlignment alignment;

    // Maps the level to this bar's fill in 0...1, where this bar covers lower to upper. With 8
    // bars, bar 3 spans 0.25 to 0.375. A level of 0.3 gives (0.3 - 0.25) × 8 = 0.4, a level of
    // 0.375 or more fills the bar, and 0.25 or less leaves it empty.
    double fill() const
    {
        const float p = percentage.get();
        if (p >= upper)
            return 1;
        if (p <= lower)
            return 0;
        // Multiplying by bars is the same as dividing by a bar's width of 1 / bars. That only
        // holds because lower and upper are consecutive multiples of 1 / bars.
        return (p - lower) * static_cast<float>(bars);
    }
    AnyView body() const
    {
        ++g_cellEvaluations;
        const double f = fill();
        // The colour follows the bar's lower bound. With 8 bars, bars 1 to 4 (lower 0 to 0.375)
        // are green, 5 and 6 are yellow, and 7 and 8 are red.
        const UIColor color = lower < 0.4f ? Color::green() : lower < 0.7f ? Color::yellow() : Color::red();
        const Alignment stackAlignment{alignment, VerticalAlignment::center};
        // The fill width is a share of the width the reader is given, and the z-stack alignment
        // pins it to the leading or trailing edge. A bar not more than 0.98 full, including an
        // empty one, is drawn at 0.9 scale.
        return GeometryReader([f, color, stackAlignment](GeometryProxy proxy) {
            return ZStack(stackAlignment, Rectangle().fill(Color::white().opacity(0.2)),
                Rectangle().fill(color).frame({.width = proxy.size.width * f}))
                .scaleEffect(f > 0.98 ? 1.0 : 0.9);
        });
    }
};

struct LevelMeter : View<LevelMeter> {
    explicit LevelMeter(std::shared_ptr<MeteringModel> model) : model(std::move(model)) {}
    ObservedObject<MeteringModel> model;
    int bars = 8;

    AnyView body() const
    {
        // Reversing 1...bars puts the highest bar at the top of the column and bar 1 at the
        // bottom. Odd bars fill from the trailing edge and even ones from the leading edge.
        return VStack(VStackOptions{.alignment = HorizontalAlignment::trailing, .spacing = 1},
            ForEach(std::views::iota(1, bars + 1) | std::views::reverse, [this](int i) {
                return MeterCell(bars, static_cast<float>(i - 1) / static_cast<float>(bars),
                    static_cast<float>(i) / static_cast<float>(bars), model.binding(&MeteringModel::percentage),
                    i % 2 ? HorizontalAlignment::trailing : HorizontalAlignment::leading);
            }));
    }
};

// The bars from the top, as the host shows them: the z-stack of each cell, whose children are
// the empty bar and the fill.
std::vector<uikit::UIViewPtr> barStacks(HostedWindow& f)
{
    // Walks a fixed path of first children. If the host's wrapping of the meter changes, .at
    // throws out_of_range instead of returning the wrong view.
    std::vector<uikit::UIViewPtr> stacks;
    auto column = f.host().subviews().at(0)->subviews().at(0);
    for (const auto& cell : column->subviews()) {
        // cell (composite) > geometry reader > scale effect > z-stack
        stacks.push_back(cell->subviews().at(0)->subviews().at(0)->subviews().at(0));
    }
    return stacks;
}

} // namespace

TEST(ObservedObjectTests, EightBarsShareAnEightByThirtyTwoPointMeter)
{
    auto model = std::make_shared<MeteringModel>();
    model->percentage.set(0.3f);
    HostedWindow f(LevelMeter(model), {8, 32});
    const auto stacks = barStacks(f);
    ASSERT_EQ(stacks.size(), 8u);
    for (std::size_t k = 0; k < stacks.size(); ++k) {
        SCOPED_TRACE(k);
        const auto cell = stacks[k]->superview()->superview()->superview();
        // Eight cells and seven 1-point gaps share 32 points: (32 - 7) / 8 = 3.125 per cell, so
        // cell k starts at k × 4.125.
        EXPECT_DOUBLE_EQ(cell->frame().y, static_cast<double>(k) * (3.125 + 1));
        EXPECT_DOUBLE_EQ(cell->frame().height, 3.125);
        EXPECT_DOUBLE_EQ(cell->frame().width, 8);
    }
    // Bar 3 (the sixth from the top) is filled to 0.4 of its width from the right, drawn at 0.9.
    const auto& bar3 = stacks[5];
    // The stacks are counted from the top, so index 5 is bar 8 - 5 = 3. Its fill, the z-stack's
    // second child, is 8 × 0.4 = 3.2 wide. Bar 3 is odd and trailing, so the fill ends at the
    // right edge, at x = 4.8.
    const auto fill = bar3->subviews().at(1);
    EXPECT_NEAR(fill->frame().width, 3.2, 1e-6);
    EXPECT_NEAR(fill->frame().x, 8 - 3.2, 1e-6);
    // The colour is on the fill's first subview, not on the fill itself.
    EXPECT_EQ(fill->subviews().at(0)->backgroundColor(), UIColor(Color::green()));
    EXPECT_DOUBLE_EQ(bar3->superview()->transform().a, 0.9);
    // Bars 1 and 2 are full, at full size; bar 4 is empty.
    EXPECT_DOUBLE_EQ(stacks[7]->subviews().at(1)->frame().width, 8);
    EXPECT_DOUBLE_EQ(stacks[7]->superview()->transform().a, 1.0);
    // Bar 4 spans 0.375 to 0.5, which is above the level of 0.3.
    EXPECT_DOUBLE_EQ(stacks[4]->subviews().at(1)->frame().width, 0);
    // Bar 4 would grow from the left: even bars are leading.
    model->percentage.set(0.4375f);
    f.settle();
    EXPECT_DOUBLE_EQ(stacks[4]->subviews().at(1)->frame().x, 0);
    EXPECT_DOUBLE_EQ(stacks[4]->subviews().at(1)->frame().width, 4);
}

TEST(ObservedObjectTests, AChangeIsShownOnTheNextTurnOfTheMainLoopOnceAndInTheSameViews)
{
    auto model = std::make_shared<MeteringModel>();
    struct Readout : View<Readout> {
        Readout(std::shared_ptr<MeteringModel> model, std::shared_ptr<int> evaluations)
            : model(std::move(model)), evaluations(std::move(evaluations)) {}
        ObservedObject<MeteringModel> model;
        std::shared_ptr<int> evaluations;
        AnyView body() const
        {
            ++*evaluations;
            // The level is truncated to whole percent, so 0.5 shows "level 50".
            return Text("level " + std::to_string(static_cast<int>(model->percentage.value() * 100)));
        }
    };
    auto evaluations = std::make_shared<int>(0);
    HostedWindow f(Readout(model, evaluations));
    auto labels = swiftui_testing::all<uikit::UILabel>(f.host().shared_from_this());
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->text(), "level 0");
    // Taken after the first showing, so only re-evaluations caused by the sets below are counted.
    const int before = *evaluations;

    model->percentage.set(0.25f);
    model->percentage.set(0.5f);
    // A set returns without evaluating the body; the update waits for the main loop.
    EXPECT_EQ(*evaluations, before) << "not inside the change";
    EXPECT_EQ(labels[0]->text(), "level 0");
    f.loop.runUntilIdle();
    EXPECT_EQ(*evaluations, before + 1) << "two changes in one turn: one evaluation";
    auto after = swiftui_testing::all<uikit::UILabel>(f.host().shared_from_this());
    ASSERT_EQ(after.size(), 1u);
    // This compares pointers: the same label object was updated in place rather than replaced.
    EXPECT_EQ(after[0], labels[0]) << "the label stayed, so it was kept";
    EXPECT_EQ(after[0]->text(), "level 50");
}

TEST(ObservedObjectTests, TheMeterFollowsEverySetOfTheModelAndLetsGoOfAReplacedModel)
{
    auto first = std::make_shared<MeteringModel>();
    auto second = std::make_shared<MeteringModel>();
    HostedWindow f(Text("host"));
    // A separate hosting view inside the window, so its evaluationCount covers this meter alone
    // and setRootView can swap the root.
    auto view = swiftui::UIHostingView::make(LevelMeter(first));
    view->setFrame({0, 0, 8, 32});
    f.host().addSubview(view);
    f.settle();
    const int start = view->evaluationCount();
    // Setting the value the model already holds (0) still counts as a change and evaluates once
    // more.
    first->percentage.set(0);
    f.settle();
    EXPECT_EQ(view->evaluationCount(), start + 1) << "an unchanged value redraws too";

    view->setRootView(LevelMeter(second));
    f.settle();
    const int replaced = view->evaluationCount();
    // After the swap, sets on the first model leave the count as it was. Only sets on the second
    // model reach the view.
    first->percentage.set(1);
    f.settle();
    EXPECT_EQ(view->evaluationCount(), replaced) << "the old model is no longer followed";
    second->percentage.set(1);
    f.settle();
    EXPECT_EQ(view->evaluationCount(), replaced + 1);
}

TEST(ObservedObjectTests, TheMeterAtAboveHalfLevel)
{
    auto model = std::make_shared<MeteringModel>();
    model->percentage.set(0.8f);
    // The 40 × 160 meter is centred in 80 × 200, so it spans x 20 to 60 and y 20 to 180. Each bar
    // is (160 - 7) / 8 = 19.125 tall.
    HostedWindow f(ZStack(Color::black(), LevelMeter(model).frame({.width = 40, .height = 160})), {80, 200});
    swiftui_testing::saveScreenshot(*f.window->snapshot(), "level-meter.png");
    // The top bar (red) is empty; the one below it, an odd one, fills from the right.
    auto picture = f.window->snapshot();
    // y = 30 falls in the top bar. That is bar 8, starting at 0.875, which a level of 0.8 leaves
    // empty, so only the 0.2 white shows.
    const auto top = picture->pixelAt(40, 30);
    EXPECT_LT(top.r, 100) << "an empty bar is white at 0.2 over black";
    // y = 170 falls in the bottom bar, bar 1, which every level above 0.125 fills.
    const auto full = picture->pixelAt(40, 170);
    EXPECT_GT(full.g, 150) << "the bottom bar is full and green";
}
