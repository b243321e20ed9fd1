/*
 * Checks the position panel's nine tiles: their grid frames once laid out in the fixture window,
 * which position a tap delivers to the subscribers present at that moment, and that the tiles hold
 * no strong reference to their panel.
 */
#include <gtest/gtest.h>

#include "Bivista_Pro/app/PipPositionPanel.h"
#include "PanelFixture.h"

namespace {

using bivista::PipPosition;
using bivista::PipPositionPanel;

TEST(PipPositionPanelTests, TilesFillTheGridWithTwentyPointsAroundAndBetween)
{
    testing_support::PanelFixture f;
    auto panel = PipPositionPanel::make();
    f.place(panel, {5, 10, 380, 676});
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const auto frame = panel->tiles()[i]->frame();
        EXPECT_DOUBLE_EQ(frame.width, 100);
        // The 380-point width leaves 380 - 4 × 20 = 300 for three columns of 100, and the height
        // leaves 596 for rows of about 198.67.
        EXPECT_DOUBLE_EQ(frame.height, (676 - 4 * 20) / 3.0);
        // Tiles run row by row, so i % 3 is the column: tile 5 starts at x = 20 + 2 × 120 = 260.
        EXPECT_DOUBLE_EQ(frame.x, 20 + static_cast<double>(i % 3) * 120);
        EXPECT_DOUBLE_EQ(frame.y, 20 + static_cast<double>(i / 3) * (frame.height + 20));
    }
    f.window->setBackgroundColor(uikit::UIColor::darkGray());
    testing_support::saveScreenshot(*f.grab(), "pip-position-panel.png");
}

TEST(PipPositionPanelTests, ATapReachesEachPresentSubscriberOnceWithItsTilesPosition)
{
    testing_support::PanelFixture f;
    auto panel = PipPositionPanel::make();
    f.place(panel, {0, 0, 390, 694});
    std::vector<PipPosition> first, second;
    auto a = panel->onSelected().sink([&](PipPosition p) { first.push_back(p); });
    f.tap(*panel->tiles()[4]);
    // This subscriber comes after the first tap, so it misses mid and gets only the two later
    // taps.
    auto b = panel->onSelected().sink([&](PipPosition p) { second.push_back(p); });
    f.tap(*panel->tiles()[8]);
    f.tap(*panel->tiles()[0]);
    EXPECT_EQ(first, (std::vector{PipPosition::mid, PipPosition::bottomRight, PipPosition::topLeft}));
    EXPECT_EQ(second, (std::vector{PipPosition::bottomRight, PipPosition::topLeft}));
}

TEST(PipPositionPanelTests, TheTilesDoNotKeepThePanelAlive)
{
    testing_support::PanelFixture f;
    auto panel = PipPositionPanel::make();
    std::weak_ptr<PipPositionPanel> weak = panel;
    auto tile = panel->tiles()[4];
    // The panel was never placed in the window, so this drops its only strong owner unless a tile
    // keeps one.
    panel.reset();
    EXPECT_TRUE(weak.expired());
    // A tile that outlives its panel sends into nothing.
    tile->sendActions(uikit::UIControlEvents::touchUpInside);
}

} // namespace
