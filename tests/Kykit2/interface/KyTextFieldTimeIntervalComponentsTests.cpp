/*
 * Tests that the time-interval model gives picker columns to its visible units in hour, minute,
 * second order, skipping units that are hidden or have an empty list. It also checks that
 * per-column lookups follow those indices and that a selected index outside its list reads as
 * zero. The last test checks that changing a show flag reloads an attached picker only when the
 * value actually changes. It counts reloads through a data source that increments a counter each
 * time the picker asks for its columns.
 */
#include <gtest/gtest.h>

#include "Kykit2/interface/KyTextFieldTimeIntervalComponents.h"
#include "platform/foundation/ManualRunLoop.h"
#include "support/interface/QtTestSupport.h"

using kykit::KyTextFieldTimeIntervalComponents;
using uikit::UIPickerView;

namespace {

// One row of the table: the three show flags, whether the seconds list is emptied, the expected
// column count, and each unit's expected column, where an empty optional means the unit has no
// column.
struct Case {
    bool hours, mins, secs, emptySecs;
    int count;
    std::optional<int> hourComponent, minComponent, secComponent;
};

// numberOfComponents returns an incremented counter, so `asked` tells how many times the picker
// re-queried its columns, which the reload test reads as a reload count.
class CountingColumns : public uikit::UIPickerViewDataSource {
public:
    int asked = 0;
    int numberOfComponents(UIPickerView&) override { return ++asked; }
    int numberOfRows(UIPickerView&, int) override { return 1; }
};

} // namespace

TEST(KyTextFieldTimeIntervalComponentsTests, VisibleUnitsTakeTheComponentIndicesInOrder)
{
    const std::optional<int> none;
    // Hidden units take no index, e.g. hours and seconds shown with minutes hidden give 2 columns:
    // hours at 0 and seconds at 1.
    const Case cases[] = {
        {true, true, true, false, 3, 0, 1, 2},
        {false, true, true, false, 2, none, 0, 1},
        {false, false, true, false, 1, none, none, 0},
        {true, false, true, false, 2, 0, none, 1},
        {true, true, true, true, 2, 0, 1, none}, // an emptied list hides its unit
        {false, false, false, false, 0, none, none, none},
    };
    for (const Case& c : cases) {
        KyTextFieldTimeIntervalComponents units;
        units.setShowHours(c.hours);
        units.setShowMins(c.mins);
        units.setShowSecs(c.secs);
        // Emptying the list after the flag is set shows a unit also needs a non-empty list: all
        // flags on with empty seconds gives only 2 columns.
        if (c.emptySecs)
            units.secs.clear();
        // Prints the four flags so a failure inside the loop names its case.
        SCOPED_TRACE(testing::Message() << c.hours << c.mins << c.secs << c.emptySecs);
        EXPECT_EQ(units.numberOfComponents(), c.count);
        EXPECT_EQ(units.hourComponent(), c.hourComponent);
        EXPECT_EQ(units.minComponent(), c.minComponent);
        EXPECT_EQ(units.secComponent(), c.secComponent);
    }
}

TEST(KyTextFieldTimeIntervalComponentsTests, LookUpsByComponentFollowTheVisibleUnits)
{
    KyTextFieldTimeIntervalComponents units;
    EXPECT_EQ(units.hours.size(), 24u);
    EXPECT_EQ(units.mins.size(), 60u);
    EXPECT_EQ(units.secs.size(), 60u);
    EXPECT_EQ(units.hourLabel, "hour");
    EXPECT_EQ(units.minLabel, "min");
    EXPECT_EQ(units.secLabel, "sec");

    // With hours hidden, column 0 is minutes and column 1 is seconds, so select(row, column)
    // writes those indices, while column 2 hits no unit and hourSelectedIndex keeps 0.
    units.setShowHours(false);
    units.select(7, 0); // now the minutes
    units.select(9, 1); // now the seconds
    units.select(4, 2); // no unit
    EXPECT_EQ(units.minSelectedIndex, 7);
    EXPECT_EQ(units.secSelectedIndex, 9);
    EXPECT_EQ(units.hourSelectedIndex, 0);
    EXPECT_EQ(units.label(0), "min");
    EXPECT_EQ(units.label(1), "sec");
    // Columns with no unit, including negative ones, give an empty label, a selected value of 0
    // and an empty value list.
    EXPECT_EQ(units.label(2), "");
    EXPECT_EQ(units.label(-1), "");
    EXPECT_EQ(units.selectedValue(0), 7);
    EXPECT_EQ(units.selectedValue(2), 0);
    EXPECT_EQ(units.values(1).size(), 60u);
    EXPECT_TRUE(units.values(2).empty());
}

TEST(KyTextFieldTimeIntervalComponentsTests, AnIndexOutsideItsListReadsAsZero)
{
    KyTextFieldTimeIntervalComponents units;
    // A three-entry list shows that the index maps to the list's entry: index 2 reads 7.
    units.hours = {5, 6, 7};
    units.hourSelectedIndex = 2;
    EXPECT_EQ(units.selectedHour(), 7);
    for (int index : {3, 99, -1, -1000}) {
        units.hourSelectedIndex = index;
        units.minSelectedIndex = index;
        units.secSelectedIndex = index;
        EXPECT_EQ(units.selectedHour(), 0) << index;
        // The default minute list yields its own index for 0..59, so 3 reads 3, while 99 and the
        // negative indices read 0.
        EXPECT_EQ(units.selectedMin(), index < 0 ? 0 : (index < 60 ? index : 0)) << index;
        EXPECT_EQ(units.selectedSec(), units.selectedMin()) << index;
    }
}

TEST(KyTextFieldTimeIntervalComponentsTests, AChangedFlagReloadsTheAttachedPickerOnce)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto picker = UIPickerView::make();
    auto columns = std::make_shared<CountingColumns>();
    KyTextFieldTimeIntervalComponents units;
    // Without a picker, the flag is only stored and nothing is reloaded.
    units.setShowSecs(false); // no picker yet: only stored
    EXPECT_FALSE(units.showSecs());

    picker->setDataSource(columns);
    // The count is taken after attaching the data source, because that may itself query the
    // columns.
    const int before = columns->asked;
    units.setItemPicker(picker);
    units.setShowSecs(true);
    EXPECT_EQ(columns->asked, before + 1);
    // Seconds is already on, and hours is shown by default, so neither call changes a value or
    // reloads.
    units.setShowSecs(true);
    units.setShowHours(true);
    EXPECT_EQ(columns->asked, before + 1) << "the same value reloads nothing";
    // Minutes go from on to off, a real change, so the count rises to before + 2.
    units.setShowMins(false);
    EXPECT_EQ(columns->asked, before + 2);
}
