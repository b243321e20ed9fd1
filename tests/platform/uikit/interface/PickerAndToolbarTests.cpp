/*
 * Drives a picker view, a date picker and a toolbar through simulated clicks and drags on a real
 * 360-by-600 key window, checking both the resulting state and what delegates, actions and targets
 * are told. Fixture builds the window on a manual run loop and places each control on the root
 * screen with add. add lays the window out, so frames are final before tap converts view points to
 * window points. Columns serves as both the data source and the delegate of the plain picker. utc
 * builds exact UTC instants to compare with the date picker's output.
 */
#include <gtest/gtest.h>

#include "Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIDatePicker.h"
#include "platform/uikit/interface/UIToolbar.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

struct Fixture {
    // The comma expression creates the QApplication before any later member. Members are
    // initialised in declaration order, and scene, window and screen are all made after it.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();

    Fixture()
    {
        window->setFrame({0, 0, 360, 600});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        testing_support::pumpEvents();
    }
    void add(const std::shared_ptr<UIView>& view)
    {
        screen->view()->addSubview(view);
        // Laying out at once makes frames and row rects valid for the hit points the tests compute
        // next.
        window->layoutIfNeeded();
    }
    // at is in the view's coordinates. Converting to nullptr gives window coordinates, which
    // pointer::click expects.
    void tap(UIView& view, CGPoint at) { pointer::click(*window, view.convertPoint(at, nullptr)); }
};

CGPoint middle(const CGRect& r)
{
    return {r.x + r.width / 2, r.y + r.height / 2};
}

class Columns : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    // The three columns have 3, 10 and 0 rows. The empty third column checks the selection value
    // of -1.
    std::vector<int> rows{3, 10, 0};
    // Each entry is (row, component), in the order didSelectRow reports them, so user picks can be
    // checked in sequence.
    std::vector<std::pair<int, int>> selections;
    int numberOfComponents(UIPickerView&) override { return static_cast<int>(rows.size()); }
    int numberOfRows(UIPickerView&, int component) override { return rows.at(static_cast<std::size_t>(component)); }
    std::optional<std::string> titleForRow(UIPickerView&, int row, int component) override
    {
        // Titles read component-row, so titleForRow(4, 1) gives 1-4.
        return std::to_string(component) + "-" + std::to_string(row);
    }
    void didSelectRow(UIPickerView&, int row, int component) override { selections.push_back({row, component}); }
};

} // namespace

TEST(PickerAndToolbarTests, APickerSelectsTheTappedOrDraggedRowAndTellsItsDelegate)
{
    Fixture f;
    auto picker = UIPickerView::make({0, 300, 360, UIPickerView::kDefaultHeight});
    auto columns = std::make_shared<Columns>();
    picker->setDelegate(columns);
    picker->setDataSource(columns);
    f.add(picker);
    ASSERT_EQ(picker->numberOfComponents(), 3);
    EXPECT_EQ(picker->selectedRow(0), 0);
    EXPECT_EQ(picker->selectedRow(2), -1) << "a column without rows has no selection";
    EXPECT_EQ(picker->titleForRow(4, 1), "1-4");

    // A tap one row below the band in the middle column picks that row.
    const CGRect band = picker->rectForRow(0, 1);
    // rectForRow(0, 1) is the selected band of column 1; its middle moved down by one band height
    // lands on row 1.
    f.tap(*picker, {middle(band).x, middle(band).y + band.height});
    EXPECT_EQ(picker->selectedRow(1), 1);
    // A drag of the first column upward by three rows turns it to its last row (there are three).
    const CGPoint from = picker->convertPoint(middle(picker->rectForRow(0, 0)), nullptr);
    // Column 0 has only rows 0 to 2, so a three-row upward drag from row 0 ends on row 2, its
    // last.
    pointer::drag(*f.window, from, {from.x, from.y - 3 * band.height});
    EXPECT_EQ(picker->selectedRow(0), 2);
    // A tap on the selected row changes nothing.
    f.tap(*picker, middle(picker->rectForRow(2, 0)));
    // The tap on the already selected row 2 of column 0 adds no entry, so the list holds only the
    // first tap and the drag.
    EXPECT_EQ(columns->selections, (std::vector<std::pair<int, int>>{{1, 1}, {2, 0}}));

    picker->selectRow(7, 1, Animated::yes);
    EXPECT_EQ(picker->selectedRow(1), 7);
    EXPECT_EQ(columns->selections.size(), 2u) << "a selection in code tells nobody";
    // Row 99 in the 10-row column clamps to its last row, 9.
    picker->selectRow(99, 1, Animated::no);
    EXPECT_EQ(picker->selectedRow(1), 9) << "clamped into the column";

    columns->rows = {3, 4};
    picker->reloadAllComponents();
    EXPECT_EQ(picker->numberOfComponents(), 2);
    // Column 1 shrinks from 10 rows to 4, so its row 9 clamps to 3.
    EXPECT_EQ(picker->selectedRow(1), 3) << "the selection stays in the shorter column";
}

namespace {

foundation::Date utc(int year, int month, int day, int hour, int minute)
{
    // Days from the civil date (proleptic Gregorian), for dates in the tests' range.
    const int y = month <= 2 ? year - 1 : year;
    const int era = y / 400;
    const int yoe = y - era * 400;
    // The year counts from March, so January and February belong to the previous y, doy is 0 on 1
    // March, and the leap day comes last in the year.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked example, 31 March 2026: y 2026, era 5, yoe 26, doy 30, doe 9526, days 730485 + 9526 -
    // 719468 = 20543. That count times 86400 gives that day's midnight, and the hour and minute
    // are added after it.
    const long days = static_cast<long>(era) * 146097 + doe - 719468;
    return foundation::Date::fromTimeIntervalSince1970(static_cast<double>(days) * 86400 + hour * 3600 + minute * 60);
}

} // namespace

TEST(PickerAndToolbarTests, ADatePickerMakesADateFromItsWheelsAndSendsValueChanged)
{
    Fixture f;
    auto picker = UIDatePicker::make({0, 300, 360, UIPickerView::kDefaultHeight});
    // A UTC time zone makes the wheels' fields agree with the instants utc() builds.
    picker->setTimeZone("UTC");
    picker->setDatePickerMode(UIDatePickerMode::date);
    picker->setDate(utc(2026, 3, 31, 10, 15));
    int changes = 0;
    picker->addAction([&](UIControl&) { ++changes; }, UIControlEvents::valueChanged);
    f.add(picker);
    auto wheels = picker->wheels();
    ASSERT_EQ(wheels->numberOfComponents(), 3);
    EXPECT_EQ(wheels->titleForRow(wheels->selectedRow(0), 0), "March");
    EXPECT_EQ(wheels->titleForRow(wheels->selectedRow(1), 1), "31");
    EXPECT_EQ(wheels->titleForRow(wheels->selectedRow(2), 2), "2026");
    EXPECT_EQ(changes, 0) << "a date set in code sends nothing";

    // April has no 31st: the date moves to its last day and keeps its time of day.
    const CGRect march = wheels->rectForRow(wheels->selectedRow(0), 0);
    f.tap(*wheels, {middle(march).x, middle(march).y + march.height});
    EXPECT_EQ(picker->date(), utc(2026, 4, 30, 10, 15));
    // Only the tap counts as a change: the setDate above sent nothing.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(wheels->titleForRow(wheels->selectedRow(1), 1), "30");

    picker->setDatePickerMode(UIDatePickerMode::time);
    ASSERT_EQ(wheels->numberOfComponents(), 2);
    picker->setDate(utc(2026, 5, 10, 8, 5));
    const CGRect hour = wheels->rectForRow(wheels->selectedRow(0), 0);
    // One row above the selected hour 8 is hour 7. The date moves from 8:05 to 7:05 on the same
    // day.
    f.tap(*wheels, {middle(hour).x, middle(hour).y - hour.height});
    EXPECT_EQ(picker->date(), utc(2026, 5, 10, 7, 5));

    picker->setDatePickerMode(UIDatePickerMode::dateAndTime);
    EXPECT_EQ(wheels->numberOfComponents(), 5);
    // In dateAndTime mode, the fifth wheel shows the minute 5 as 05.
    EXPECT_EQ(wheels->titleForRow(wheels->selectedRow(4), 4), "05");
}

namespace {

class Target : public UIResponder {
public:
    std::vector<std::string> taps;
    // done takes the item, so its title is logged; next ignores its sender.
    void done(UIBarButtonItem& item) { taps.push_back("done:" + item.title()); }
    void next() { taps.push_back("next"); }
};

} // namespace

TEST(PickerAndToolbarTests, AToolbarPlacesItsItemsAndSendsTheirActions)
{
    Fixture f;
    auto target = std::make_shared<Target>();
    auto bar = UIToolbar::make({0, 300, 360, UIToolbar::kDefaultHeight});
    auto next = UIBarButtonItem::make(std::string("Next"), UIBarButtonItem::Style::plain, target, Selector::make<&Target::next>("gotoNext:"));
    // Spaces have no target and an empty action.
    auto gap = UIBarButtonItem::make(UIBarButtonItem::SystemItem::fixedSpace, nullptr, {});
    gap->setWidth(24);
    auto off = UIBarButtonItem::make(std::string("Off"), UIBarButtonItem::Style::plain, target, Selector::make<&Target::next>("gotoNext:"));
    off->setEnabled(false);
    auto flexible = UIBarButtonItem::make(UIBarButtonItem::SystemItem::flexibleSpace, nullptr, {});
    auto done = UIBarButtonItem::make(UIBarButtonItem::SystemItem::done, target, Selector::make<&Target::done>("done:"));
    // The order of the items sets the layout: Next, a 24-point gap, Off, then a flexible space
    // that pushes Done to the far end.
    bar->setItems({next, gap, off, flexible, done});
    f.add(bar);

    EXPECT_EQ(bar->viewForItem(gap), nullptr) << "a space shows nothing";
    const CGRect nextFrame = bar->viewForItem(next)->frame();
    const CGRect offFrame = bar->viewForItem(off)->frame();
    const CGRect doneFrame = bar->viewForItem(done)->frame();
    EXPECT_EQ(nextFrame.x, UIToolbar::kEndMargin);
    EXPECT_NEAR(offFrame.x, nextFrame.maxX() + 24, 1e-9) << "the fixed space's width lies between";
    EXPECT_NEAR(doneFrame.maxX(), 360 - UIToolbar::kEndMargin, 1e-9) << "the flexible space pushes Done to the end";
    EXPECT_EQ(bar->sizeThatFits({500, 0}).height, UIToolbar::kDefaultHeight);

    f.tap(*bar, middle(doneFrame));
    f.tap(*bar, middle(nextFrame));
    f.tap(*bar, middle(offFrame));
    // This point lies in the flexible space between Off and Done, so it hits no button.
    f.tap(*bar, {(offFrame.maxX() + doneFrame.x) / 2, 22});
    EXPECT_EQ(target->taps, (std::vector<std::string>{"done:Done", "next"})) << "nothing from the disabled item or the space";

    // The look of disabled items: greyed, or invisible when their own tint is clear.
    auto inkIn = [&](const CGRect& frame) {
        // Counts pixels in the frame below its top two rows. A pixel is blue where blue exceeds
        // red by more than 60, and grey where blue is under 200 and within 20 of red. The frame is
        // in the bar's points and is scaled to snapshot pixels.
        auto picture = bar->snapshot();
        int blue = 0, grey = 0;
        for (int y = int(frame.y) + 2; y < int(frame.maxY()); ++y) // below the hairline
            for (int x = int(frame.x); x < int(frame.maxX()); ++x) {
                const auto p = picture->pixelAt(int(x * picture->scale()), int(y * picture->scale()));
                blue += p.b > p.r + 60;
                grey += p.b < 200 && std::abs(int(p.b) - int(p.r)) < 20;
            }
        return std::pair{blue, grey};
    };
    EXPECT_GT(inkIn(nextFrame).first, 10) << "an enabled item in the tint";
    EXPECT_EQ(inkIn(offFrame).first, 0);
    EXPECT_GT(inkIn(offFrame).second, 10) << "a disabled item in grey";
    off->setTintColor(UIColor{0, 0, 0, 0});
    // Laying out again lets the clear tint reach the item's drawn view before the next snapshot.
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    EXPECT_EQ(inkIn(offFrame).second, 0) << "a clear tint hides a disabled item";

    // Replacing the items removes the buttons of items no longer set, leaving only Done's.
    bar->setItems({done});
    EXPECT_EQ(bar->viewForItem(next), nullptr);
    EXPECT_EQ(bar->subviews().size(), 1u) << "the old buttons leave";
}
