/*
 * Hosts declarative views in a window and checks what they draw. One test animates a frame change
 * and reads pixels as the platform clock is advanced. Three build small screens, save screenshots
 * and check sizes, positions and colours, both in the laid-out views and in the snapshot.
 * withColor finds the view whose background is a given colour, which is how the animated red bar
 * is reached.
 */
#include <gtest/gtest.h>

#include "Fixture.h"
#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "platform/uikit/interface/UIImageView.h"
#include "platform/uikit/interface/UILabel.h"

using namespace swiftui;
using swiftui_testing::all;
using swiftui_testing::HostedWindow;
using swiftui_testing::windowFrame;

namespace {

constexpr UIColor kRed{1, 0, 0, 1};

// Depth-first search that checks the root before each subview in order; it returns null when no
// view in the tree has exactly that background colour.
uikit::UIViewPtr withColor(const uikit::UIViewPtr& root, UIColor color)
{
    if (root->backgroundColor() == color)
        return root;
    for (const auto& subview : root->subviews())
        if (auto found = withColor(subview, color))
            return found;
    return nullptr;
}

} // namespace

TEST(AnimationTests, FramesMoveOnThePlatformClock)
{
    // Tapping the button flips wide, which takes the red bar's width from 100 to 200 under a
    // one-second linear animation.
    struct Growing : View<Growing> {
        State<bool> wide{false};
        AnyView body() const
        {
            return VStack(Button([w = wide] { w.set(!w.get()); }, Text("grow")),
                Color(kRed)
                    .frame({.width = wide.get() ? 200.0 : 100.0, .height = 20})
                    .animation(Animation::linear(1)));
        }
    };
    HostedWindow f(Growing{});
    auto root = f.host().shared_from_this();
    // The button's label is the first UILabel in the tree, and the click goes to its centre.
    auto grow = windowFrame(*all<uikit::UILabel>(root).at(0));
    pointer::click(*f.window, {grow.x + grow.width / 2, grow.y + grow.height / 2});
    f.settle();
    auto bar = withColor(root, kRed);
    ASSERT_TRUE(bar);
    const auto end = windowFrame(*bar);
    EXPECT_DOUBLE_EQ(end.width, 200) << "the model has the final value at once";
    // Ten points down, in the middle of the 20-point-high bar.
    const int y = static_cast<int>(end.y + 10);
    const int x = static_cast<int>(end.x);

    // Green is what white keeps outside the red bar: 0 on the bar, 255 beside it.
    auto greenAt = [&](int px) { return static_cast<int>(f.window->snapshot()->pixelAt(px, y).g); };
    // Half of the one-second linear animation: the width has gone from 100 to 150, so 140 from the
    // bar's left edge is red and 160 is still white.
    f.advance(0.5);
    EXPECT_EQ(greenAt(x + 140), 0) << "half way: 150 wide";
    EXPECT_EQ(greenAt(x + 160), 255) << "not yet reached";
    // 1.1 seconds in all, past the end: the bar is a full 200 wide, so 190 is red.
    f.advance(0.6);
    EXPECT_EQ(greenAt(x + 190), 0);
}

TEST(ScreenshotTests, ASmallDeclarativeScreen)
{
    auto icon = uikit::UIGraphicsImageRenderer({60, 60}).image([](uikit::CGContext& context) {
        context.setFillColor({0.2, 0.5, 0.9, 1});
        context.fill({0, 0, 60, 60});
        context.setFillColor(UIColor::white());
        context.fillEllipse({15, 15, 30, 30});
    });
    // Shared so that every copy of the button's closure counts into the same int.
    auto taps = std::make_shared<int>(0);
    AnyView screen = VStack(
        Text("Declarative").font(UIFont::preferredFont(UIFont::TextStyle::title2)),
        HStack(Image(icon).resizable().frame({.width = 44, .height = 44}).clipShape(RoundedRectangle(44 * 0.2237)),
            VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0},
                Text("Bivista").font(UIFont::preferredFont(UIFont::TextStyle::headline)),
                Text("Two cameras at once").font(UIFont::preferredFont(UIFont::TextStyle::subheadline)))
                .foregroundColor(UIColor::white())
                .padding(Edge::leading, 8))
            .padding()
            .frame({.maxWidth = 375, .alignment = Alignment::leading()})
            .background(Color({0.9, 0.35, 0.2, 1}))
            .clipShape(RoundedRectangle(10)),
        Button([taps] { ++*taps; }, Text("Press me").padding(EdgeInsets{8, 16, 8, 16})),
        List(Section({.header = Text("SETTINGS"), .footer = Text("version 1.0 build 7")},
            HStack(Text("Share"), Spacer()), HStack(Text("Review"), Spacer()))));
    // The screen is laid out in a 320 × 480 window.
    HostedWindow f(screen, {320, 480});
    auto picture = f.window->snapshot();
    ASSERT_TRUE(picture);
    swiftui_testing::saveScreenshot(*picture, "declarative-screen.png");
    // The button's label is drawn in the tint colour.
    auto label = all<uikit::UILabel>(f.host().shared_from_this());
    // The button's label is picked out by its text among all the labels on screen.
    auto press = std::ranges::find_if(label, [](auto& l) { return l->text() == "Press me"; });
    ASSERT_NE(press, label.end());
    EXPECT_EQ((*press)->textColor(), uikit::kSystemBlue);
}

TEST(ScreenshotTests, ABannerCardWithAFilledCoverInAList)
{
    // A striped cover a little wider than the card's proportions, as store banners are.
    auto cover = uikit::UIGraphicsImageRenderer({450, 150}).image([](uikit::CGContext& context) {
        // Nine stripes 50 wide fill the 450 × 150 picture, alternating between the green and
        // yellow colours.
        for (int i = 0; i < 9; ++i) {
            context.setFillColor(i % 2 ? UIColor{0.95, 0.75, 0.2, 1} : UIColor{0.3, 0.6, 0.3, 1});
            context.fill({i * 50.0, 0, 50, 150});
        }
    });
    auto icon = uikit::UIGraphicsImageRenderer({38, 20}).image([](uikit::CGContext& context) {
        context.setFillColor({0.9, 0.9, 1, 1});
        context.fill({0, 0, 38, 20});
    });
    auto banner = VStack(VStackOptions{.spacing = 8},
        Text("Hope you try this app 🐼").font(UIFont::preferredFont(UIFont::TextStyle::caption1)).fontWeight(UIFont::Weight::light),
        VStack(VStackOptions{.spacing = 0},
            Image(cover).resizable().aspectRatio(ContentMode::fill).frame({.maxWidth = 375, .maxHeight = 150}),
            HStack(Image(icon).resizable().frame({.width = 38, .height = 38}).clipShape(RoundedRectangle(38 * 0.2237)),
                VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0},
                    Text("Vantrel Notes").font(UIFont::preferredFont(UIFont::TextStyle::headline)),
                    Text("Write it down").font(UIFont::preferredFont(UIFont::TextStyle::subheadline)))
                    .foregroundColor(UIColor::white())
                    .padding(Edge::leading, 8))
                .padding()
                .frame({.maxWidth = 375, .alignment = Alignment::leading()})
                .background(Color(UIColor::black())))
            .clipShape(RoundedRectangle(10)));
    HostedWindow f(List(Section({.header = Text("MORE APPS")}, HStack(Spacer(), banner, Spacer()).padding(Edge::vertical, 8))),
        {320, 360});
    auto picture = f.window->snapshot();
    ASSERT_TRUE(picture);
    swiftui_testing::saveScreenshot(*picture, "banner-card-in-list.png");
    // Between its spacers the card takes the row's width (320 less the row's insets and the
    // stack's spacing); the cover keeps the picture's proportions at that width.
    auto images = all<uikit::UIImageView>(f.host().shared_from_this());
    ASSERT_EQ(images.size(), 2u);
    // 320 less 16 on each side for the row's insets and 8 on each side for the stack's spacing
    // gives 272; the cover's height of card / 3 keeps the picture's 450 : 150 ratio, about 90.67.
    const double card = 320 - 2 * 16 - 2 * 8;
    EXPECT_DOUBLE_EQ(images[0]->bounds().width, card);
    EXPECT_DOUBLE_EQ(images[0]->bounds().height, card / 3);
    // 24 is the row's 16-point inset plus the 8 points of spacing.
    EXPECT_DOUBLE_EQ(windowFrame(*images[0]).x, 24);
    // The card's corners are cut round: the row's white shows at the very corner, the cover a
    // little inside it.
    const auto corner = windowFrame(*images[0]);
    // The corners are rounded with radius 10: the point (1, 1) is about 12.7 from the curve's
    // centre at (10, 10), so it lies outside and shows the row, while (10, 10) lies inside, on the
    // first stripe.
    const auto outside = picture->pixelAt(static_cast<int>(corner.x) + 1, static_cast<int>(corner.y) + 1);
    const auto inside = picture->pixelAt(static_cast<int>(corner.x) + 10, static_cast<int>(corner.y) + 10);
    EXPECT_EQ(outside, (uikit::UIImage::Pixel{255, 255, 255, 255}));
    EXPECT_LT(inside.r, 150) << "the cover's first stripe is green";
}

TEST(ScreenshotTests, AnAboutPageUnderANavigationBar)
{
    auto icon = uikit::UIGraphicsImageRenderer({120, 120}).image([](uikit::CGContext& context) {
        context.setFillColor({0.15, 0.45, 0.85, 1});
        context.fill({0, 0, 120, 120});
        context.setFillColor(UIColor::white());
        context.fillEllipse({30, 30, 60, 60});
    });
    auto page = GeometryReader([icon](GeometryProxy proxy) {
        // The side is taken from the size the reader is given, so the icon follows the room it has
        // rather than a fixed number.
        const double side = 0.3 * std::min(proxy.size.width, proxy.size.height);
        return ScrollView(ScrollViewOptions{.showsIndicators = false},
            VStack(Image(icon)
                       .resizable()
                       .scaledToFit()
                       .frame({.width = side, .height = side})
                       .clipShape(RoundedRectangle(side * 0.2237, RoundedCornerStyle::continuous))
                       .padding(Edge::top, 30),
                Text("Made by Vantrel").fontWeight(UIFont::Weight::thin),
                VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0},
                    Text("We make small apps for cameras.\n\nThey are made with care.\n"),
                    (Text("See our other apps ") + Text("in the store").underline().foregroundColor(Color::blue())).lineLimit(std::nullopt))
                    .padding(30)
                    .frame({.width = proxy.size.width, .alignment = Alignment::leading()})));
    });
    // The inline title keeps the bar at 44 points, the height the checks below rely on.
    HostedWindow f(NavigationView(AnyView(page).navigationBarTitle("About", TitleDisplayMode::inlineMode)), {320, 540});
    auto picture = f.window->snapshot();
    ASSERT_TRUE(picture);
    swiftui_testing::saveScreenshot(*picture, "about-page.png");
    auto images = all<uikit::UIImageView>(f.host().shared_from_this());
    // Only the views that show the icon are kept.
    std::erase_if(images, [&](const auto& view) { return view->image() != icon; });
    ASSERT_EQ(images.size(), 1u);
    // The room under the 44-point bar is 320 × 496: the icon is 0.3 × 320 on a side.
    EXPECT_DOUBLE_EQ(images[0]->bounds().width, 96);
    // 44 for the bar plus the icon's 30 points of top padding.
    EXPECT_DOUBLE_EQ(windowFrame(*images[0]).y, 44 + 30);
    // Centred across 320: (320 − 96) / 2 = 112.
    EXPECT_DOUBLE_EQ(windowFrame(*images[0]).x, (320 - 96) / 2.0);
}
