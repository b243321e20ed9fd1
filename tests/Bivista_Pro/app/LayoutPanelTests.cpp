/*
 * Tests the layout panel against a layout manager that reads and writes the fixture's defaults. A
 * tap on a layout button stores the mode and tracks one event at once, but the tint highlight
 * follows only on the next turn of the main run loop. The grid button works only for the pip
 * window layouts, and it dismisses the panel before the grid shows. A stored mode that names no
 * case falls back to pipSquare and is written back. Each test builds its own fixture, so no state
 * carries over between tests.
 */
#include <gtest/gtest.h>

#include "Bivista_Pro/app/LayoutPanel.h"
#include "Bivista_Pro/engine/Constants.h"
#include "PanelFixture.h"
#include "platform/services/URLOpener.h"
#include "support/RecordingURLOpener.h"

namespace {

using bivista::LayoutMode;
using bivista::LayoutPanel;

struct LayoutPanelFixture : testing_support::PanelFixture {
    std::shared_ptr<bivista::LayoutManager> layout;
    std::shared_ptr<LayoutPanel> panel;

    // The stored name is written before the manager is made, so the manager reads it when it
    // starts.
    explicit LayoutPanelFixture(std::string stored = "pipSquare")
    {
        defaults->set("layoutMode", foundation::PropertyList(stored));
        layout = std::make_shared<bivista::LayoutManager>(defaults);
        panel = LayoutPanel::make(layout, tracker);
        // The panel's own height: its content's plus the bottom margin.
        place(panel, {0, 844 - 230, 390, 230});
        // Drains the events from setting up, so each test sees only its own.
        trackedEvents();
    }

    // The layouts whose buttons show the tint colour.
    std::vector<LayoutMode> highlighted() const
    {
        // Collects every tinted button, so two highlights at once would show up as two entries.
        std::vector<LayoutMode> result;
        for (const auto& [mode, button] : panel->buttons())
            if (button->tintColor() == bivista::appAccent())
                result.push_back(mode);
        return result;
    }
    std::optional<std::string> stored() const
    {
        // Gives nullopt when the key is missing or holds no text.
        auto value = defaults->object("layoutMode");
        return value && value->text() ? std::optional(*value->text()) : std::nullopt;
    }
};

TEST(LayoutPanelTests, TappingALayoutStoresItSendsOneEventAndMovesTheHighlightOnTheNextTurn)
{
    LayoutPanelFixture f;
    ASSERT_EQ(f.highlighted(), std::vector{LayoutMode::pipSquare});

    // The tap alone, without a turn of the main run loop.
    pointer::press(*f.window, f.panel->buttons().at(LayoutMode::sbs2_1)->convertPoint({30, 30}, nullptr));
    pointer::release(*f.window, f.panel->buttons().at(LayoutMode::sbs2_1)->convertPoint({30, 30}, nullptr));
    EXPECT_EQ(f.layout->layout(), LayoutMode::sbs2_1);
    EXPECT_EQ(f.stored(), "sbs2_1");
    EXPECT_EQ(f.highlighted(), std::vector{LayoutMode::pipSquare}) << "the highlight follows on the next turn";

    f.loop.runUntilIdle();
    EXPECT_EQ(f.highlighted(), std::vector{LayoutMode::sbs2_1});
    EXPECT_FALSE(f.panel->movePipButton()->isEnabled());
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"changeLayout layout=sbs2_1"});

    // The same layout again: stored and tracked again, the highlight stays.
    f.tap(*f.panel->buttons().at(LayoutMode::sbs2_1));
    // The call returns only the events since the last call, so a single event shows that the
    // repeat tap was tracked.
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"changeLayout layout=sbs2_1"});
    EXPECT_EQ(f.highlighted(), std::vector{LayoutMode::sbs2_1});
}

TEST(LayoutPanelTests, TheGridButtonWorksOnlyForTheWindowLayouts)
{
    const std::vector<std::pair<LayoutMode, bool>> cases{{LayoutMode::pipCircle, true}, {LayoutMode::pipSquare, true},
        {LayoutMode::pipRect, true}, {LayoutMode::pipNone, false}, {LayoutMode::sbs1_1, false},
        {LayoutMode::sbs2_1, false}, {LayoutMode::sbs1_2, false}};
    LayoutPanelFixture f;
    int dismissals = 0;
    auto subscription = f.panel->onDismiss().sink([&] { ++dismissals; });
    for (const auto& [mode, enabled] : cases) {
        SCOPED_TRACE(std::string(bivista::rawValue(mode)));
        // Changed elsewhere (a swipe on the screen): the panel follows on the next turn.
        f.layout->setLayout(mode);
        testing_support::pumpEvents();
        EXPECT_EQ(f.highlighted(), std::vector{mode});
        EXPECT_EQ(f.panel->movePipButton()->isEnabled(), enabled);
        // The grid is reset to hidden each round, so after the tap it is shown only when the
        // button is enabled.
        f.layout->setShowPipGrid(false);
        f.tap(*f.panel->movePipButton());
        EXPECT_EQ(f.layout->showPipGrid(), enabled);
        EXPECT_EQ(dismissals, enabled ? 1 : 0);
        dismissals = 0;
    }
    EXPECT_TRUE(f.trackedEvents().empty()) << "the grid button sends no usage event";
}

TEST(LayoutPanelTests, TheGridButtonClosesThePanelBeforeTheGridShows)
{
    LayoutPanelFixture f;
    std::vector<std::string> order;
    auto dismiss = f.panel->onDismiss().sink([&] { order.push_back("dismiss"); });
    // dropFirst skips the value sent on subscribing, so only the tap's change is recorded.
    auto grid = f.layout->showPipGridPublisher().dropFirst().sink([&](bool shown) {
        order.push_back(shown ? "grid" : "no grid");
    });
    f.tap(*f.panel->movePipButton());
    EXPECT_EQ(order, (std::vector<std::string>{"dismiss", "grid"}));

    order.clear();
    f.tap(*f.panel->dismissButton());
    EXPECT_EQ(order, std::vector<std::string>{"dismiss"});
    EXPECT_EQ(f.panel->dismissButton()->currentTitle(), "CLOSE");
}

TEST(LayoutPanelTests, InfoOpensTheGuide)
{
    testing_support::RecordingURLOpener opener;
    // Installed before the fixture and removed after its scope ends, so the panel never outlives
    // the opener.
    opener.install();
    {
        LayoutPanelFixture f;
        f.tap(*f.panel->infoButton());
        testing_support::pumpEvents();
        EXPECT_EQ(opener.opened(), std::vector<std::string>{bivista::guideURL().absoluteString()});
    }
    opener.uninstall();
}

TEST(LayoutPanelTests, AStoredLayoutNamingNoCaseShowsTheDefaultAndIsWrittenBack)
{
    // A name with no matching mode.
    LayoutPanelFixture f("pipHexagon");
    EXPECT_EQ(f.highlighted(), std::vector{LayoutMode::pipSquare});
    EXPECT_EQ(f.stored(), "pipSquare");
}

TEST(LayoutPanelTests, ButtonsAreSixtyPointsInTwoRowsWithTheirImages)
{
    LayoutPanelFixture f;
    const std::vector<std::vector<LayoutMode>> rows{{LayoutMode::pipCircle, LayoutMode::pipSquare, LayoutMode::pipRect},
        {LayoutMode::sbs1_2, LayoutMode::sbs1_1, LayoutMode::sbs2_1, LayoutMode::pipNone}};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Starting at -1 lets a button at x 0 pass; each later x must be greater, which holds the
        // row's left-to-right order.
        double lastX = -1;
        for (LayoutMode mode : rows[r]) {
            const auto& button = f.panel->buttons().at(mode);
            const auto frame = button->convertRect(button->bounds(), nullptr);
            EXPECT_DOUBLE_EQ(frame.width, 60);
            EXPECT_DOUBLE_EQ(frame.height, 60);
            EXPECT_GT(frame.x, lastX);
            lastX = frame.x;
            ASSERT_TRUE(button->currentImage()) << bivista::rawValue(mode);
        }
    }
    ASSERT_TRUE(f.panel->movePipButton()->currentImage());
    EXPECT_DOUBLE_EQ(f.panel->movePipButton()->frame().width, 60);
    // Everything lies inside the panel.
    for (const auto& view : {std::static_pointer_cast<uikit::UIView>(f.panel->row2()), std::static_pointer_cast<uikit::UIView>(f.panel->dismissButton())}) {
        const auto frame = view->convertRect(view->bounds(), f.panel.get());
        EXPECT_LE(frame.y + frame.height, f.panel->bounds().height);
    }

    auto image = f.grab();
    testing_support::saveScreenshot(*image, "layout-panel.png");
}

} // namespace
