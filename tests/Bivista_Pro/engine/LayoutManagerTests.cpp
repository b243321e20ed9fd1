/*
 * Checks how LayoutManager loads its layout, switch and position settings from a UserDefaults
 * domain, falls back to defaults for unusable entries and writes those back, publishes each
 * assignment to subscribers before storing it, and keeps its own copy that reads never refresh
 * from the store. Each test opens a new domain through freshDefaults, so values stored by one test
 * cannot reach another. stored reads an entry back as text for comparison.
 */
#include "Bivista_Pro/engine/LayoutManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"

using namespace bivista;
using foundation::PropertyList;

namespace {

// Counter that makes each domain name distinct: the first call yields "layout-tests-1" and the
// next "layout-tests-2".
int g_domains = 0;

// A fresh preferences domain per test, so nothing leaks between them.
std::shared_ptr<foundation::UserDefaults> freshDefaults()
{
    return foundation::UserDefaults::openForTesting("layout-tests-" + std::to_string(++g_domains));
}

// Reads an entry back for comparison. A missing key becomes "<absent>" and a value that is not
// text, such as a number, becomes "<not text>", so one string compare tells all three cases apart.
std::string stored(const foundation::UserDefaults& defaults, const std::string& key)
{
    auto value = defaults.object(key);
    if (!value)
        return "<absent>";
    return value->text() ? *value->text() : "<not text>";
}

} // namespace

// With an empty domain the manager reports pipSquare, ab, topRight and no grid. It writes the
// three enum settings as their case names.
TEST(LayoutManagerTests, FirstStartGivesTheDefaultsAndStoresThem)
{
    auto defaults = freshDefaults();
    LayoutManager manager(defaults);
    EXPECT_EQ(manager.layout(), LayoutMode::pipSquare);
    EXPECT_EQ(manager.layoutSwitch(), LayoutSwitch::ab);
    EXPECT_EQ(manager.pipPosition(), PipPosition::topRight);
    EXPECT_FALSE(manager.showPipGrid());
    EXPECT_EQ(stored(*defaults, "layoutMode"), "pipSquare");
    EXPECT_EQ(stored(*defaults, "switchLayout"), "ab");
    EXPECT_EQ(stored(*defaults, "pipPosition"), "topRight");
}

TEST(LayoutManagerTests, ValidStoredValuesAreRestored)
{
    auto defaults = freshDefaults();
    defaults->set("layoutMode", PropertyList("sbs2_1"));
    defaults->set("switchLayout", PropertyList("ba"));
    defaults->set("pipPosition", PropertyList("bottomLeft"));
    LayoutManager manager(defaults);
    EXPECT_EQ(manager.layout(), LayoutMode::sbs2_1);
    EXPECT_EQ(manager.layoutSwitch(), LayoutSwitch::ba);
    EXPECT_EQ(manager.pipPosition(), PipPosition::bottomLeft);
    EXPECT_EQ(stored(*defaults, "layoutMode"), "sbs2_1");
}

// Each row holds unusable values for all three keys: wrong case or a leading space, empty or
// unknown names, and values that are not text at all (a number, a bool, a double). Every row must
// give the defaults, and all three entries must be overwritten with them.
TEST(LayoutManagerTests, UnusableStoredValuesAreReplacedByTheDefaultAndWrittenBack)
{
    struct Case {
        std::optional<PropertyList> layout, layoutSwitch, position;
    };
    const Case cases[] = {
        {PropertyList("SBS2_1"), PropertyList("AB"), PropertyList(" topLeft")},
        {PropertyList(""), PropertyList("abba"), PropertyList("center")},
        {PropertyList(4), PropertyList(true), PropertyList(2.5)},
    };
    for (const auto& c : cases) {
        auto defaults = freshDefaults();
        defaults->set("layoutMode", c.layout);
        defaults->set("switchLayout", c.layoutSwitch);
        defaults->set("pipPosition", c.position);
        LayoutManager manager(defaults);
        EXPECT_EQ(manager.layout(), LayoutMode::pipSquare);
        EXPECT_EQ(manager.layoutSwitch(), LayoutSwitch::ab);
        EXPECT_EQ(manager.pipPosition(), PipPosition::topRight);
        EXPECT_EQ(stored(*defaults, "layoutMode"), "pipSquare");
        EXPECT_EQ(stored(*defaults, "switchLayout"), "ab");
        EXPECT_EQ(stored(*defaults, "pipPosition"), "topRight");
    }
}

// The sink records, at each delivery, the delivered value, what layout() returns and what the
// store holds. Persistence is then checked by building a second manager on the same domain after
// the first is destroyed.
TEST(LayoutManagerTests, WritesPublishBeforeStoringAndSurviveARestart)
{
    auto defaults = freshDefaults();
    {
        LayoutManager manager(defaults);
        std::vector<std::string> seen; // (delivered, property, entry) at delivery time
        auto handle = manager.layoutPublisher().sink([&](LayoutMode mode) {
            seen.push_back(std::string(rawValue(mode)) + " " + std::string(rawValue(manager.layout())) + " " +
                stored(*defaults, "layoutMode"));
        });
        manager.setLayout(LayoutMode::sbs1_2);
        manager.setLayout(LayoutMode::sbs1_2); // an equal value publishes again
        // There are three deliveries. The first is the current value on subscribing. The second is
        // the first assignment, seen before layout() and the store change. The third is the
        // repeat, which sees the first assignment already applied.
        EXPECT_EQ(seen, (std::vector<std::string>{"pipSquare pipSquare pipSquare", "sbs1_2 pipSquare pipSquare",
                            "sbs1_2 sbs1_2 sbs1_2"}));
        manager.setLayoutSwitch(LayoutSwitch::ba);
        manager.setPipPosition(PipPosition::mid);
        manager.setShowPipGrid(true);
        EXPECT_TRUE(manager.showPipGrid());
        // The grid flag lives only in memory and no entry is written, so the restarted manager
        // below starts with false.
        EXPECT_EQ(defaults->object("showPipGrid"), std::nullopt);
    }
    LayoutManager restarted(defaults);
    EXPECT_EQ(restarted.layout(), LayoutMode::sbs1_2);
    EXPECT_EQ(restarted.layoutSwitch(), LayoutSwitch::ba);
    EXPECT_EQ(restarted.pipPosition(), PipPosition::mid);
    EXPECT_FALSE(restarted.showPipGrid());
}

// pipPosition() keeps the assigned value, while lastUsedPipPosition reflects the entry changed
// behind the manager's back. Assigning the same value again still writes the entry, so "bottom" is
// replaced by "top".
TEST(LayoutManagerTests, ARewriteOfTheEntryIsSeenThroughTheStore)
{
    // The entry is rewritten on every assignment, also when something else changed it meanwhile.
    auto defaults = freshDefaults();
    LayoutManager manager(defaults);
    manager.setPipPosition(PipPosition::top);
    defaults->set("pipPosition", PropertyList("bottom"));
    EXPECT_EQ(manager.pipPosition(), PipPosition::top); // reads never go to the preferences
    EXPECT_EQ(manager.lastUsedPipPosition(), PipPosition::bottom);
    manager.setPipPosition(PipPosition::top);
    EXPECT_EQ(stored(*defaults, "pipPosition"), "top");
}

// The three earlier assignments are not replayed. The subscriber first gets only the current
// value, bottom, and then the next assignment.
TEST(LayoutManagerTests, LateSubscriberGetsOnlyTheCurrentValue)
{
    LayoutManager manager(freshDefaults());
    manager.setPipPosition(PipPosition::top);
    manager.setPipPosition(PipPosition::mid);
    manager.setPipPosition(PipPosition::bottom);
    std::vector<PipPosition> seen;
    auto handle = manager.pipPositionPublisher().sink([&](PipPosition p) { seen.push_back(p); });
    manager.setPipPosition(PipPosition::bottomRight);
    EXPECT_EQ(seen, (std::vector<PipPosition>{PipPosition::bottom, PipPosition::bottomRight}));
}

// shared() returns the same non-null pointer on each call.
TEST(LayoutManagerTests, SharedIsOneInstance)
{
    EXPECT_EQ(LayoutManager::shared().get(), LayoutManager::shared().get());
    EXPECT_NE(LayoutManager::shared(), nullptr);
}
