/*
 * Checks how hosted containers lay out and keep state: sections of a list, keyed repeated items, a
 * text given a fixed vertical size, an appear action, and list pixels at several screen scales.
 * Each test builds a declarative tree and hosts it in a `HostedWindow`, which settles events and
 * layout. It then finds the rendered labels by their exact text in the view tree and compares
 * their window frames. Taps go through the window and are followed by `settle` or `advance`, so
 * their actions and any new bodies have run before the next check.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Fixture.h"
#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UILabel.h"

using namespace swiftui;
using swiftui_testing::all;
using swiftui_testing::HostedWindow;
using swiftui_testing::windowFrame;

namespace {

// Searches depth first and returns the first label whose text is exactly `text`, or nullptr when
// there is none. Tests such as `EXPECT_FALSE(label(root, "Terms"))` rely on that nullptr; call
// sites that dereference the result straight away assume the label is there.
std::shared_ptr<uikit::UILabel> label(const uikit::UIViewPtr& root, const std::string& text)
{
    for (auto& candidate : all<uikit::UILabel>(root))
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// A settings row: icon-less title and the free space after it, all of it taking taps.
AnyView row(const std::string& title, std::function<void()> action)
{
    // The `Spacer` stretches the row across the width, so the tap gesture on the `HStack` also
    // covers the empty space right of the title. The click at x 300 below relies on this.
    return HStack(Text(title), Spacer()).onTapGesture(std::move(action));
}

} // namespace

TEST(ContainerTests, ASectionShowsItsHeaderRowsAndFooterAndLeavesEmptyRowsOut)
{
    // Shared so that the closures copied into the view tree and the test's own checks use the same
    // vector.
    auto tapped = std::make_shared<std::vector<std::string>>();
    // False selects an empty `AnyView` for the middle row, so the spacing check at `apps.y -
    // about.y` shows that the empty row takes no room.
    const bool hasTerms = false;
    HostedWindow f(List(Section({.header = Text("ABOUT"), .footer = Text("made with love")},
                       row("About", [tapped] { tapped->push_back("about"); }),
                       hasTerms ? row("Terms", [] {}) : AnyView(),
                       row("Our apps", [tapped] { tapped->push_back("apps"); }))),
        {320, 480});
    auto root = f.host().shared_from_this();
    const auto header = windowFrame(*label(root, "ABOUT"));
    const auto about = windowFrame(*label(root, "About"));
    const auto apps = windowFrame(*label(root, "Our apps"));
    const auto footer = windowFrame(*label(root, "made with love"));
    EXPECT_LT(header.y, about.y);
    EXPECT_LT(about.y, apps.y);
    EXPECT_LT(apps.y, footer.y);
    EXPECT_DOUBLE_EQ(about.x, 16);
    EXPECT_FALSE(label(root, "Terms"));
    // Rows are 44 points high with a hairline between them: no room is kept for the empty one.
    EXPECT_NEAR(apps.y - about.y, 44.5, 1e-9);
    EXPECT_EQ(label(root, "ABOUT")->font().pointSize, 13) << "headers are set in the footnote style";
    // Floors the label's natural height, so a header frame that falls short of it by less than a
    // point still passes.
    EXPECT_GE(header.height, std::floor(label(root, "ABOUT")->sizeThatFits({0, 0}).height)) << "the column did not squeeze the header";

    // A tap far to the right of the title, on the row's free space, runs the row's action.
    pointer::click(*f.window, {300, about.y + about.height / 2});
    // Each click is followed by half a second of platform clock and a settle, so the tap is
    // handled before the next click.
    f.advance(0.5);
    pointer::click(*f.window, {apps.x + 5, apps.y + apps.height / 2});
    f.advance(0.5);
    // The vector records actions in the order they ran, so this checks that each row fired exactly
    // once, the first row first.
    EXPECT_EQ(*tapped, (std::vector<std::string>{"about", "apps"}));
}

TEST(ContainerTests, ForEachKeepsStateWithItsKeyWhenItemsMove)
{
    struct Named : View<Named> {
        explicit Named(std::string name) : name(std::move(name)) {}
        std::string name;
        State<int> count{0};
        AnyView body() const
        {
            // The closure holds a copy of `count`. The test expects an increment made through that
            // copy to show in the next body, for example "b 0" becoming "b 1".
            return Button([count = count] { count.set(count.get() + 1); }, Text(name + " " + std::to_string(count.get())));
        }
    };
    struct Screen : View<Screen> {
        State<bool> reversed{false};
        AnyView body() const
        {
            std::vector<std::string> names{"a", "b", "c"};
            if (reversed.get())
                std::ranges::reverse(names);
            return VStack(Button([r = reversed] { r.set(!r.get()); }, Text("reverse")),
                ForEach(names, [](const std::string& name) { return Named(name); }));
        }
    };
    HostedWindow f(Screen{});
    auto root = f.host().shared_from_this();
    auto clickLabel = [&](const std::string& text) {
        auto target = label(root, text);
        // An `ASSERT` inside the lambda returns from the lambda only, so the test carries on after
        // a failure here.
        ASSERT_TRUE(target) << text;
        const auto frame = windowFrame(*target);
        pointer::click(*f.window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
        f.settle();
    };
    clickLabel("b 0");
    // After the first click the label reads "b 1", so that is the text searched for next.
    clickLabel("b 1");
    // Taken before reversing, while "a" is the first row.
    const double before = windowFrame(*label(root, "a 0")).y;
    clickLabel("reverse");
    ASSERT_TRUE(label(root, "b 2")) << "b kept its count";
    EXPECT_TRUE(label(root, "a 0"));
    EXPECT_TRUE(label(root, "c 0"));
    EXPECT_GT(windowFrame(*label(root, "a 0")).y, before) << "a moved to the end";
}

TEST(ContainerTests, AFixedVerticalSizeLetsALongTextShowAllItsLines)
{
    const std::string words = "a long text that needs several lines in a narrow column";
    auto column = [&](bool fixed) {
        AnyView text = Text(words);
        if (fixed)
            text = text.fixedSize(false, true);
        // Gives both texts a column 100 points wide and 30 high, which the words cannot fit on one
        // line.
        return VStack(text).frame({.width = 100, .height = 30});
    };
    // Both windows stay alive together, one with a plain text and one with a fixed-size text.
    HostedWindow cut(column(false));
    HostedWindow whole(column(true));
    const auto cutLabel = label(cut.host().shared_from_this(), words);
    const auto wholeLabel = label(whole.host().shared_from_this(), words);
    // Without a fixed size, the label is squeezed to the column's 30 points.
    EXPECT_DOUBLE_EQ(cutLabel->bounds().height, 30);
    // More than twice the column height shows that several wrapped lines get their full height,
    // while the width stays within 100.
    EXPECT_GT(wholeLabel->bounds().height, 60);
    EXPECT_LE(wholeLabel->bounds().width, 100);
}

TEST(ContainerTests, OnAppearRunsOnceWhenTheViewIsFirstPlaced)
{
    // Shared so that the count outlives the view and is visible from the closure copied into the
    // tree.
    auto appearances = std::make_shared<int>(0);
    struct Screen : View<Screen> {
        explicit Screen(std::shared_ptr<int> appearances) : appearances(std::move(appearances)) {}
        std::shared_ptr<int> appearances;
        State<int> ticks{0};
        AnyView body() const
        {
            return Button([t = ticks] { t.set(t.get() + 1); }, Text("tick " + std::to_string(ticks.get())))
                .onAppear([a = appearances] { ++*a; });
        }
    };
    HostedWindow f{Screen(appearances)};
    // The `HostedWindow` constructor settles, so the view has already been placed here.
    EXPECT_EQ(*appearances, 1);
    auto target = windowFrame(*label(f.host().shared_from_this(), "tick 0"));
    // An offset of 5 points from the label's corner lands inside the button that wraps it.
    pointer::click(*f.window, {target.x + 5, target.y + 5});
    f.settle();
    ASSERT_TRUE(label(f.host().shared_from_this(), "tick 1"));
    // The tick rebuilt the body, which must not count as a second appearance.
    EXPECT_EQ(*appearances, 1);
}

namespace {

// Runs in a process of its own (as CTest runs every test): the window's pixel ratio is set before
// the application is made.
class ListOnAScreenTests : public testing::TestWithParam<double> {};

} // namespace

TEST_P(ListOnAScreenTests, SectionsLieOnTheGroupedBackgroundWithEveryHairlineDrawn)
{
    // The scale is set in the environment before `HostedWindow`, whose first member makes the Qt
    // application. If the application already exists, the snapshot scale differs and the test
    // skips.
    const double scale = GetParam();
    ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    HostedWindow f(List(Section({.header = Text("ABOUT")}, row("About", [] {}), row("Terms", [] {}), row("Privacy", [] {})),
                       Section({.header = Text("SHARE")}, row("Review", [] {}), row("Feedback", [] {}))),
        {320, 480});
    auto picture = f.window->snapshot();
    ASSERT_TRUE(picture);
    if (picture->scale() != scale)
        GTEST_SKIP() << "the application was made before this test could set the pixel ratio";
    // Multiplies the scale by ten for the file name, so 1.5 gives "list-at-scale-15.png".
    swiftui_testing::saveScreenshot(*picture, "list-at-scale-" + std::to_string(int(scale * 10)) + ".png");
    auto root = f.host().shared_from_this();
    // Converts points to device pixels: at scale 1.5, the point (200, 10) reads pixel (300, 15).
    const auto pixel = [&](double x, double y) { return picture->pixelAt(int(x * scale), int(y * scale)); };

    // Beside the header, and below the last section, the grouped background shows.
    const auto header = windowFrame(*label(root, "SHARE"));
    // Samples right of the second header at x 300, and near the foot of the 480-point window,
    // below both sections.
    for (auto [x, y] : {std::pair{300.0, header.y + header.height / 2}, std::pair{160.0, 470.0}})
        EXPECT_EQ(pixel(x, y), (uikit::UIImage::Pixel{247, 242, 242, 255})) << x << ", " << y;

    // Between each two rows of a section a hairline of at least one pixel, from the row's inset on.
    const std::pair<const char*, const char*> neighbours[] = {{"About", "Terms"}, {"Terms", "Privacy"}, {"Review", "Feedback"}};
    for (const auto& [above, below] : neighbours) {
        SCOPED_TRACE(std::string(above) + " / " + below);
        const auto upper = windowFrame(*label(root, above));
        const auto lower = windowFrame(*label(root, below));
        int lined = 0;
        int linedInInset = 0;
        // Walks each device pixel row between the bottom of the upper title and the top of the
        // lower one.
        for (int y = int(upper.maxY() * scale); y < int(lower.y * scale); ++y) {
            // Accepts a red channel strictly between 150 and 230, with blue no lower than red.
            // Full white, whose red is 255, does not count.
            const auto isLine = [](uikit::UIImage::Pixel p) { return p.r > 150 && p.r < 230 && p.b >= p.r; };
            lined += isLine(picture->pixelAt(int(200 * scale), y));
            // Probes x 8, which lies left of the 16-point title inset checked in the first test.
            linedInInset += isLine(picture->pixelAt(int(8 * scale), y));
        }
        EXPECT_GE(lined, 1) << "the hairline between the rows is drawn";
        // Allows one row more than the scale rounded up: two rows at 1.0, three at 1.5 and 2.0,
        // and four at 3.0.
        EXPECT_LE(lined, int(std::ceil(scale)) + 1) << "and is no thicker than a hairline";
        EXPECT_EQ(linedInInset, 0) << "it starts at the row's inset";
    }
}

// Runs the pixel test once for each of the four scales.
INSTANTIATE_TEST_SUITE_P(Scales, ListOnAScreenTests, testing::Values(1.0, 1.5, 2.0, 3.0));
