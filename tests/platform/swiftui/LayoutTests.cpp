/*
 * Checks how the view layout system sizes and places views. Each test hosts a small view tree in a
 * window of a given size and reads back the window-space frames of the views it produced. Each
 * view under test is filled with a numbered marker colour. find walks the produced views for that
 * colour, and frameOf turns the match into window coordinates. That keeps the expectations as
 * plain rectangles, worked out from stack spacing, padding, centring and flexibility.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Fixture.h"
#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/interface/UIImageView.h"
#include "platform/uikit/interface/UILabel.h"

using namespace swiftui;
using swiftui_testing::HostedWindow;
using swiftui_testing::windowFrame;

namespace {

// Marks a view so that a test can find what it became: a tap-free rectangle of a colour that
// nothing else uses, found again by its background colour.
UIColor marker(int n)
{
    // Only the red channel carries n, so markers 0 to 255 stay distinct from each other.
    return UIColor{n / 255.0, 0.25, 0.75, 1};
}

// Depth-first, parent before children, so it returns the first view whose background equals the
// colour, or null when no view in the subtree has it.
uikit::UIViewPtr find(const uikit::UIViewPtr& root, UIColor color)
{
    if (root->backgroundColor() == color)
        return root;
    for (const auto& subview : root->subviews())
        if (auto found = find(subview, color))
            return found;
    return nullptr;
}

CGRect frameOf(HostedWindow& f, int n)
{
    // EXPECT_TRUE rather than ASSERT lets the helper still return a value. A missing marker yields
    // an empty rectangle, which then also fails the caller's comparison.
    auto view = find(f.host().shared_from_this(), marker(n));
    EXPECT_TRUE(view) << "marker " << n;
    return view ? windowFrame(*view) : CGRect{};
}

} // namespace

TEST(LayoutTests, StacksSpaceByEightAndPaddingInsetsBySixteen)
{
    HostedWindow f(VStack(Rectangle().fill(marker(1)).frame({.width = 50, .height = 10}),
        Rectangle().fill(marker(2)).frame({.width = 30, .height = 10}))
                       .padding(),
        {200, 200});
    // The column is 50 × 28, padded to 82 × 60 and centred in 200 × 200.
    EXPECT_EQ(frameOf(f, 1), (CGRect{75, 86, 50, 10}));
    // Spacing 8 puts the second row at 86 + 10 + 8 = 104. Centring a width of 30 in the 50-wide
    // column adds 10 to x.
    EXPECT_EQ(frameOf(f, 2), (CGRect{85, 104, 30, 10}));
}

TEST(LayoutTests, SpacersPushTheirNeighboursToThePaddedEdges)
{
    HostedWindow f(HStack(Rectangle().fill(marker(1)).frame({.width = 40, .height = 20}), Spacer(),
        Rectangle().fill(marker(2)).frame({.width = 30, .height = 20}))
                       .padding(),
        {300, 100});
    // The spacer makes the row fill the 300 - 32 = 268 points inside the padding. The first
    // rectangle sits at the inset of 16, and the second ends at 300 - 16, so it starts at 254. The
    // padded row is 52 tall, centred at y = 24, and 24 + 16 gives 40.
    EXPECT_EQ(frameOf(f, 1), (CGRect{16, 40, 40, 20}));
    EXPECT_EQ(frameOf(f, 2), (CGRect{254, 40, 30, 20}));
}

TEST(LayoutTests, TheLeastFlexibleChildChoosesFirst)
{
    // Listed first, the colour would take half the row if the row served children in order.
    HostedWindow f(HStack(Color(marker(1)), Rectangle().fill(marker(2)).frame({.width = 150})), {200, 40});
    // After the 8-point gap, 192 points remain. The fixed-width rectangle takes its 150 first, the
    // colour gets 192 - 150 = 42, and the rectangle starts at 42 + 8 = 50. Served in order, the
    // colour would have taken 96.
    EXPECT_EQ(frameOf(f, 1), (CGRect{0, 0, 42, 40}));
    EXPECT_EQ(frameOf(f, 2), (CGRect{50, 0, 150, 40}));
}

TEST(LayoutTests, AnIconTakesThreeTenthsOfTheSmallerSideOfTheRoom)
{
    auto picture = uikit::UIImage::blank(60, 40, 1);
    struct Case {
        CGSize room;
        double side;
    } cases[] = {{{600, 400}, 120}, {{300, 500}, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room.width);
        HostedWindow f(GeometryReader([picture](GeometryProxy proxy) {
            const double side = 0.3 * std::min(proxy.size.width, proxy.size.height);
            // The marker is the background of the framed image, so frameOf measures the side ×
            // side square rather than the fitted picture. The clip radius scales with the side.
            return VStack(Image(picture)
                              .resizable()
                              .scaledToFit()
                              .frame({.width = side, .height = side})
                              .background(Color(marker(1)))
                              .clipShape(RoundedRectangle(side * 0.2237, RoundedCornerStyle::continuous)))
                .frame({.width = proxy.size.width});
        }),
            c.room);
        const CGRect icon = frameOf(f, 1);
        EXPECT_EQ(icon.size(), (CGSize{c.side, c.side}));
        // The full-width column centres the square, for example (600 - 120) / 2 = 240.
        EXPECT_DOUBLE_EQ(icon.x, (c.room.width - c.side) / 2);
        // Fitted, the 3 : 2 picture keeps its proportions inside the square.
        auto images = swiftui_testing::all<uikit::UIImageView>(f.host().shared_from_this());
        ASSERT_EQ(images.size(), 1u);
        EXPECT_DOUBLE_EQ(images[0]->bounds().width, c.side);
        // A 60 × 40 picture fitted into 120 × 120 is limited by its width, which gives 120 × 80.
        EXPECT_DOUBLE_EQ(images[0]->bounds().height, c.side * 2 / 3);
    }
}

TEST(LayoutTests, ACardIsAtMost375WideAndCentredInAWiderRoom)
{
    auto card = [] {
        return VStack(VStackOptions{.spacing = 0},
            Color(marker(1)).frame({.maxWidth = 375, .maxHeight = 150}),
            HStack(Rectangle().fill(marker(3)).frame({.width = 38, .height = 38}), Text("Name"))
                .padding()
                .frame({.maxWidth = 375, .alignment = Alignment::leading()})
                .background(Color(marker(2))));
    };
    struct Case {
        double width;
        double cardWidth;
    } cases[] = {{500, 375}, {320, 320}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        HostedWindow f(card(), {c.width, 400});
        const CGRect cover = frameOf(f, 1), row = frameOf(f, 2), icon = frameOf(f, 3);
        EXPECT_DOUBLE_EQ(cover.width, c.cardWidth);
        EXPECT_DOUBLE_EQ(cover.height, 150);
        EXPECT_DOUBLE_EQ(cover.x, (c.width - c.cardWidth) / 2);
        EXPECT_DOUBLE_EQ(row.width, c.cardWidth);
        EXPECT_DOUBLE_EQ(row.x, cover.x);
        EXPECT_DOUBLE_EQ(row.y, cover.y + 150);
        // With spacing 0 the row starts right under the 150-tall cover. Its height is the 38-point
        // icon plus 16 of padding above and below, which holds while the text is no taller than
        // the icon.
        EXPECT_DOUBLE_EQ(row.height, 38 + 32);
        // The row's content hugs its leading edge.
        EXPECT_DOUBLE_EQ(icon.x, row.x + 16);
    }
}

TEST(LayoutTests, SpacersTakeWhatIsLeftSoATextBetweenThemKeepsItsLine)
{
    const std::string sentence = "a sentence of some length";
    HostedWindow f(HStack(Spacer(), Text(sentence), Spacer()), {300, 100});
    auto labels = swiftui_testing::all<uikit::UILabel>(f.host().shared_from_this());
    ASSERT_EQ(labels.size(), 1u);
    // sizeThatFits with a zero size serves as the label's natural one-line size, and the bounds
    // are compared with it rounded up.
    const CGSize natural = labels[0]->sizeThatFits({0, 0});
    EXPECT_DOUBLE_EQ(labels[0]->bounds().width, std::ceil(natural.width)) << "one line, not a third of the row";
    EXPECT_DOUBLE_EQ(labels[0]->bounds().height, std::ceil(natural.height));
    // A centre at 150 means the two spacers split the leftover width equally. The half point
    // allows for the width being rounded up.
    EXPECT_NEAR(windowFrame(*labels[0]).x + labels[0]->bounds().width / 2, 150, 0.5) << "centred between the spacers";
}
