/*
 * Exercises KyTextField's picker modes in a live window, with an item list, durations and dates,
 * using a Fixture that builds the window, adds the field and installs a recording Listener as its
 * delegate. Fixture::edit taps the field to focus it, and Fixture::pick taps a row of a shown
 * picker, so choices travel the same path as a user's. The Listener records each notice together
 * with the field's text at that moment, showing that the text is updated before the delegate
 * hears. Other tests cover the delegate's text hook, out-of-range indexes, typed text, the
 * duration format string, placeholder styling, picker autoresizing and loading from an interface
 * file.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Kykit2/interface/InterfaceFileClasses.h"
#include "Kykit2/interface/KyTextField.h"
#include "Kykit2/interface/UITextField+Placeholder.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UINib.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"

using namespace uikit;
using kykit::KyTextField;
using kykit::KyTextFieldMode;

namespace {

// Records each choice with the field's text at the moment it is heard; optionally rewrites texts.
class Listener : public kykit::KyTextFieldDelegate {
public:
    // Entries read "kind value | text", where the text is the field's text at the moment the
    // notice arrives.
    std::vector<std::string> heard;
    // When rewrite is empty, the base delegate's textFieldText answers instead.
    std::function<std::optional<std::string>(const std::optional<std::string>&)> rewrite;

    void didSelectItem(KyTextField& field, const std::optional<std::string>& item) override
    {
        heard.push_back("item " + item.value_or("<none>") + " | " + field.text());
    }
    void didSelectDate(KyTextField& field, foundation::Date date) override
    {
        heard.push_back("date " + std::to_string(std::llround(date.timeIntervalSince1970)) + " | " + field.text());
    }
    void didChangeTimeInterval(KyTextField& field, double seconds) override
    {
        heard.push_back("interval " + std::to_string(std::llround(seconds)) + " | " + field.text());
    }
    std::optional<std::string> textFieldText(KyTextField& field, const std::optional<std::string>& suggestion) override
    {
        return rewrite ? rewrite(suggestion) : kykit::KyTextFieldDelegate::textFieldText(field, suggestion);
    }
};

struct Fixture {
    // The comma expression runs ensureQtApplication first; members are initialised in declaration
    // order, so Qt exists before the window and the field are made.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    std::shared_ptr<KyTextField> field = KyTextField::make({20, 40, 320, 36});
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();

    Fixture()
    {
        window->setFrame({0, 0, 360, 640});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        QApplication::setActiveWindow(window->widget());
        screen->view()->addSubview(field);
        field->setBackgroundColor(UIColor::white());
        // The fixture keeps the listener alive through its shared_ptr member for as long as the
        // field can call it.
        field->setDelegate(listener);
        testing_support::pumpEvents();
    }
    // Ending editing by force takes any picker off screen before the members are destroyed.
    ~Fixture() { screen->view()->endEditing(EndEditing::force); }

    // A tap on the field, which gives it the focus and shows its picker.
    void edit()
    {
        // The tap is 40 points in from the field's left and 18 down, half the 36-point height.
        pointer::click(*window, {field->frame().x + 40, field->frame().y + 18});
        testing_support::pumpEvents();
        ASSERT_TRUE(field->isFirstResponder());
    }
    // A tap on a row of a shown picker, as a finger picks it.
    void pick(UIPickerView& picker, int row, int component)
    {
        ASSERT_TRUE(picker.window()) << "the picker is on screen";
        const CGRect r = picker.rectForRow(row, component);
        // The centre of the row's rect is converted to window coordinates and clicked.
        pointer::click(*window, picker.convertPoint({r.x + r.width / 2, r.y + r.height / 2}, nullptr));
        testing_support::pumpEvents();
    }
};

std::string formatted(foundation::Date date, foundation::DateFormatter::Style dateStyle, foundation::DateFormatter::Style timeStyle)
{
    // The expected text is built with the same date and time styles, so the tests depend on no one
    // locale.
    foundation::DateFormatter formatter;
    formatter.setDateStyle(dateStyle);
    formatter.setTimeStyle(timeStyle);
    return formatter.stringFromDate(date);
}

} // namespace

TEST(KyTextFieldTests, TheListPickerShowsTheItemsWithAndWithoutTheEmptyRow)
{
    // Each pass builds a fresh Fixture, so the two runs share no state.
    for (bool empty : {true, false}) {
        Fixture f;
        SCOPED_TRACE(empty ? "with the empty row" : "without it");
        f.field->items = {"red", "green", "blue"};
        f.field->hasFirstRowEmpty = empty;
        f.field->setMode(KyTextFieldMode::itemPicker);
        EXPECT_TRUE(f.field->hideCaret());
        // In picker mode caretRect returns an empty rect.
        EXPECT_EQ(f.field->caretRect(0), CGRect{}) << "no caret over a picker";
        f.edit();
        auto picker = f.field->itemPicker();
        EXPECT_GE(picker->convertPoint({0, 0}, nullptr).y, f.field->frame().maxY()) << "the picker lies under the field";
        // The empty row adds one row at index 0, so there are 4 rows instead of 3.
        ASSERT_EQ(picker->numberOfRows(0), empty ? 4 : 3);
        const int first = empty ? 1 : 0;
        if (empty) {
            EXPECT_EQ(picker->titleForRow(0, 0), "");
        }
        EXPECT_EQ(picker->titleForRow(first, 0), "red");
        EXPECT_EQ(picker->titleForRow(first + 2, 0), "blue");

        f.pick(*picker, first + 1, 0);
        EXPECT_EQ(f.field->text(), "green");
        // selectedIndex counts items, not rows: row 2 with the empty row is item 1, "green".
        EXPECT_EQ(f.field->selectedIndex(), 1);
        if (empty) {
            // Picking the empty row clears both the text and the index, and the delegate hears no
            // item with empty text.
            f.pick(*picker, 0, 0);
            EXPECT_EQ(f.field->text(), "");
            EXPECT_EQ(f.field->selectedIndex(), std::nullopt);
            EXPECT_EQ(f.listener->heard, (std::vector<std::string>{"item green | green", "item <none> | "}));
        } else {
            EXPECT_EQ(f.listener->heard, (std::vector<std::string>{"item green | green"}));
        }
    }
}

TEST(KyTextFieldTests, EveryShownChoicePassesTheDelegatesTextHook)
{
    Fixture f;
    f.field->items = {"red", "green"};
    f.field->setMode(KyTextFieldMode::itemPicker);
    // The hook turns no choice into "(nothing)", answers nothing for "green", and wraps any other
    // choice in angle brackets.
    f.listener->rewrite = [](const std::optional<std::string>& s) -> std::optional<std::string> {
        if (!s)
            return "(nothing)";
        if (*s == "green")
            return std::nullopt;
        return "<" + *s + ">";
    };
    f.edit();
    // The empty row is on by default, so row 1 is "red" and row 0 is the empty row, whose
    // suggestion is no value.
    f.pick(*f.field->itemPicker(), 1, 0);
    EXPECT_EQ(f.field->text(), "<red>");
    f.pick(*f.field->itemPicker(), 0, 0);
    EXPECT_EQ(f.field->text(), "(nothing)");
    // For item 1, "green", the hook answers nothing, and no answer means no text.
    f.field->setSelectedIndex(1);
    EXPECT_EQ(f.field->text(), "") << "no answer shows no text";
    f.field->setMode(KyTextFieldMode::timeIntervalPicker);
    f.field->setTimeInterval(65);
    // 65 seconds is 0 hours, 1 minute and 5 seconds, which the hook wraps.
    EXPECT_EQ(f.field->text(), "<0 hour 1 min 5 sec>");
    f.field->setMode(KyTextFieldMode::datePicker);
    f.field->setDate(foundation::Date::now());
    EXPECT_EQ(f.field->text().front(), '<');

    // A delegate of the plain field, which does not hear choices, leaves each suggestion as it is.
    auto plain = std::make_shared<UITextFieldDelegate>();
    f.field->setDelegate(plain);
    f.field->setMode(KyTextFieldMode::itemPicker);
    f.field->setSelectedIndex(1);
    EXPECT_EQ(f.field->text(), "green");
}

TEST(KyTextFieldTests, RowsThatNameNoItemHaveNoSelectedIndex)
{
    Fixture f;
    f.field->hasFirstRowEmpty = false;
    f.field->setMode(KyTextFieldMode::itemPicker);
    // With no items and no empty row, the picker has no rows, so selectedRow is -1.
    ASSERT_EQ(f.field->itemPicker()->selectedRow(0), -1) << "an empty picker selects no row";
    EXPECT_EQ(f.field->selectedIndex(), std::nullopt);

    f.field->items = {"a", "b", "c"};
    // items is a plain field, so the picker must be reloaded to show the new list.
    f.field->itemPicker()->reloadAllComponents();
    f.field->setSelectedIndex(2);
    EXPECT_EQ(f.field->itemPicker()->selectedRow(0), 2);
    EXPECT_EQ(f.field->text(), "c");
    // An index out of range resets the picker to row 0 but leaves the text as it was.
    for (int outside : {-1, 3, 100}) {
        f.field->setSelectedIndex(outside);
        EXPECT_EQ(f.field->itemPicker()->selectedRow(0), 0) << outside;
        EXPECT_EQ(f.field->text(), "c") << "the text stays for " << outside;
    }
    EXPECT_TRUE(f.listener->heard.empty()) << "choices made in code are heard by nobody";

    f.field->setMode(KyTextFieldMode::timeIntervalPicker);
    f.field->setTimeInterval(2 * 3600);
    // 2 hours selects row 2 of the hours column, which names no item.
    EXPECT_EQ(f.field->itemPicker()->selectedRow(0), 2);
    EXPECT_EQ(f.field->selectedIndex(), std::nullopt) << "an hour row is no item";
}

TEST(KyTextFieldTests, TypingOverAPickedItemPutsTheItemBack)
{
    Fixture f;
    f.field->items = {"red", "green"};
    f.field->setMode(KyTextFieldMode::itemPicker);
    f.edit();
    // Keys go to Qt's focus widget, which is the focused field's editor.
    QTest::keyClicks(QApplication::focusWidget(), "x");
    testing_support::pumpEvents();
    EXPECT_EQ(f.field->text(), "x") << "no item chosen: the typed text stays";
    // Row 2 is "green" because row 0 is the empty row; typing "y" afterwards puts "green" back.
    f.pick(*f.field->itemPicker(), 2, 0);
    QTest::keyClicks(QApplication::focusWidget(), "y");
    testing_support::pumpEvents();
    EXPECT_EQ(f.field->text(), "green");

    // The duration columns' rows are no items: what is typed there stays.
    f.field->setMode(KyTextFieldMode::timeIntervalPicker);
    f.field->setTimeInterval(3600);
    QTest::keyClicks(QApplication::focusWidget(), "z");
    testing_support::pumpEvents();
    // In duration mode the typed "z" is kept, after the formatted text.
    EXPECT_EQ(f.field->text(), "1 hour 0 min 0 sec" + std::string("z"));
}

TEST(KyTextFieldTests, DateAndTimeModeShowsOnlyTheTimeForToday)
{
    using Style = foundation::DateFormatter::Style;
    Fixture f;
    // Dates are taken relative to now: yesterday is 86400 seconds earlier, last year 365 days
    // earlier.
    const auto today = foundation::Date::now();
    const auto yesterday = today.addingTimeInterval(-86400);
    const auto lastYear = today.addingTimeInterval(-365 * 86400.0);

    f.field->setDate(today);
    // Before any date mode, setDate still sets the picker's date but leaves the text empty.
    EXPECT_EQ(f.field->text(), "") << "no formatter before a date mode";
    EXPECT_EQ(f.field->datePicker()->date(), today);

    f.field->setMode(KyTextFieldMode::dateTimePicker);
    EXPECT_EQ(f.field->text(), "") << "applying a mode changes no text";
    f.field->setDate(today);
    // For a date of today only the time is shown; for other days both the date and the time are
    // shown.
    EXPECT_EQ(f.field->text(), formatted(today, Style::none, Style::shortStyle));
    for (auto other : {yesterday, lastYear}) {
        f.field->setDate(other);
        EXPECT_EQ(f.field->text(), formatted(other, Style::shortStyle, Style::shortStyle));
        EXPECT_NE(f.field->text(), formatted(other, Style::none, Style::shortStyle));
    }
    // No date clears the text but leaves the picker on the last date it had.
    f.field->setDate(std::nullopt);
    EXPECT_EQ(f.field->datePicker()->date(), lastYear) << "no date leaves the picker";
    EXPECT_EQ(f.field->text(), "");

    f.field->setMode(KyTextFieldMode::datePicker);
    f.field->setDate(today);
    EXPECT_EQ(f.field->text(), formatted(today, Style::shortStyle, Style::none));
    f.field->setMode(KyTextFieldMode::timePicker);
    f.field->setDate(yesterday);
    EXPECT_EQ(f.field->text(), formatted(yesterday, Style::none, Style::shortStyle));
}

TEST(KyTextFieldTests, TurningTheDatePickerShowsTheDateBeforeTheDelegateHears)
{
    using Style = foundation::DateFormatter::Style;
    Fixture f;
    f.field->setMode(KyTextFieldMode::datePicker);
    const auto start = foundation::Date::now();
    f.field->setDate(start);
    f.edit();
    auto wheels = f.field->datePicker()->wheels();
    ASSERT_EQ(wheels->numberOfComponents(), 3);
    // Component 1 is the middle of the three wheels, and the row above its current selection is
    // picked.
    f.pick(*wheels, wheels->selectedRow(1) - 1, 1); // the day before
    const auto chosen = f.field->datePicker()->date();
    ASSERT_TRUE(f.field->date());
    EXPECT_EQ(*f.field->date(), chosen);
    EXPECT_NE(chosen, start);
    const std::string text = formatted(chosen, Style::shortStyle, Style::none);
    EXPECT_EQ(f.field->text(), text);
    // The delegate hears once, and by then the text already shows the new date.
    EXPECT_EQ(f.listener->heard,
        (std::vector<std::string>{"date " + std::to_string(std::llround(chosen.timeIntervalSince1970)) + " | " + text}));
}

TEST(KyTextFieldTests, ADurationSelectsItsHoursMinutesAndSeconds)
{
    Fixture f;
    f.field->setMode(KyTextFieldMode::timeIntervalPicker);
    auto picker = f.field->itemPicker();
    // Numbers and captions alternate: component 0 has 24 hour rows, component 1 is "hour",
    // component 2 holds the minutes, and so on up to "sec" in component 5.
    ASSERT_EQ(picker->numberOfComponents(), 6);
    EXPECT_EQ(picker->numberOfRows(0), 24);
    EXPECT_EQ(picker->numberOfRows(1), 1);
    EXPECT_EQ(picker->titleForRow(0, 1), "hour");
    EXPECT_EQ(picker->titleForRow(7, 2), "7");
    EXPECT_EQ(picker->titleForRow(0, 5), "sec");

    // 5400 = 1 × 3600 + 30 × 60 + 0, so the rows are 1, 30 and 0.
    f.field->setTimeInterval(5400);
    EXPECT_EQ(f.field->timeInterval(), 5400);
    EXPECT_EQ(picker->selectedRow(0), 1);
    EXPECT_EQ(picker->selectedRow(2), 30);
    EXPECT_EQ(picker->selectedRow(4), 0);
    EXPECT_EQ(f.field->text(), "1 hour 30 min 0 sec");

    // 90000 is exactly 25 hours; there is no row 25, so the hours stay at 1, minutes and seconds
    // go to 0, and the interval reads back 3600.
    f.field->setTimeInterval(90000); // 25 hours: no such row
    EXPECT_EQ(picker->selectedRow(0), 1) << "the hours stay";
    EXPECT_EQ(picker->selectedRow(2), 0);
    EXPECT_EQ(f.field->timeInterval(), 3600);
    EXPECT_EQ(f.field->text(), "1 hour 0 min 0 sec");

    // NaN, both infinities, ±1e30 and an hour count past the 64-bit integer range are all ignored:
    // the text and the interval keep their values.
    for (double ignored : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             1e30, -1e30, 3600.0 * 9223372036854775808.0}) {
        f.field->setText("kept");
        f.field->setTimeInterval(ignored);
        EXPECT_EQ(f.field->text(), "kept") << ignored;
        EXPECT_EQ(f.field->timeInterval(), 3600) << ignored;
    }
    EXPECT_TRUE(f.listener->heard.empty());

    // Hiding the seconds drops their number and caption columns, leaving 4.
    f.field->timeIntervalComponents().setShowSecs(false);
    EXPECT_EQ(picker->numberOfComponents(), 4) << "the picker reloads at once";
    f.edit();
    // Row 2 of the minutes column is 2 minutes: 3600 + 120 = 3720 seconds.
    f.pick(*picker, 2, 2);
    EXPECT_EQ(f.field->text(), "1 hour 2 min");
    EXPECT_EQ(f.listener->heard, (std::vector<std::string>{"interval 3720 | 1 hour 2 min"}));
    // Picking in a caption column sends no notice.
    f.pick(*picker, 0, 3); // the caption column
    EXPECT_EQ(f.listener->heard.size(), 1u);
}

TEST(KyTextFieldTests, AHiddenHoursColumnReturnsForADurationOfAnHour)
{
    Fixture f;
    f.field->setMode(KyTextFieldMode::timeIntervalPicker);
    auto& units = f.field->timeIntervalComponents();
    // With the hours hidden, 60 seconds shows only minutes and seconds; 3600 needs an hour, so the
    // hours column comes back with row 1 selected.
    units.setShowHours(false);
    ASSERT_EQ(f.field->itemPicker()->numberOfComponents(), 4);
    f.field->setTimeInterval(60);
    EXPECT_FALSE(units.showHours());
    EXPECT_EQ(f.field->text(), "1 min 0 sec");
    f.field->setTimeInterval(3600);
    EXPECT_TRUE(units.showHours());
    EXPECT_EQ(f.field->itemPicker()->numberOfComponents(), 6);
    EXPECT_EQ(f.field->itemPicker()->selectedRow(0), 1);
    EXPECT_EQ(f.field->text(), "1 hour 0 min 0 sec");
}

TEST(KyTextFieldTests, TheDurationFormatReadsOnlyTheValuesItIsGiven)
{
    Fixture f;
    f.field->setMode(KyTextFieldMode::timeIntervalPicker);
    f.field->timeIntervalComponents().setShowSecs(false);
    struct Case {
        const char* format;
        const char* text;
    };
    // 3900 seconds is 1 hour 5 minutes, so the format gets the values 1 and 5: positional forms
    // may reorder them, specifiers past the second value stay literal, and %3$d, %n and %*d are
    // left as written.
    const Case cases[] = {
        {"%@:%02d", "1:05"},
        {"%2$@ minutes after %1$@", "5 minutes after 1"},
        {"%@ %@ %@ %s", "1 5 %@ %s"},
        {"%3$d %n %*d", "%3$d %n %*d"},
        {"%f", "1.000000"},
    };
    for (const Case& c : cases) {
        f.field->timeIntervalFormat = c.format;
        f.field->setTimeInterval(3900);
        EXPECT_EQ(f.field->text(), c.text) << c.format;
    }
}

TEST(KyTextFieldTests, PlaceholderStylingKeepsAFieldWithoutPlaceholder)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto field = UITextField::make({0, 0, 200, 30});
    // With no placeholder text, no attributed placeholder is made.
    kykit::setPlaceholder(*field, UIColor{1, 0, 0, 1}, UIFont::systemFont(20));
    EXPECT_FALSE(field->attributedPlaceholder());

    field->setPlaceholder("Name");
    // Given only a colour, the attributed placeholder carries the foreground colour and nothing
    // else.
    kykit::setPlaceholder(*field, UIColor{1, 0, 0, 1});
    ASSERT_TRUE(field->attributedPlaceholder());
    NSAttributes only;
    only.foregroundColor = UIColor{1, 0, 0, 1};
    EXPECT_EQ(*field->attributedPlaceholder(), NSAttributedString("Name", only));

    NSParagraphStyle centred;
    centred.alignment = NSTextAlignment::center;
    // The colour, font and paragraph style all apply from the first character.
    kykit::setPlaceholder(*field, UIColor{0, 0, 1, 1}, UIFont::systemFont(20), centred);
    const auto all = field->attributedPlaceholder()->attributesAt(0);
    EXPECT_EQ(all.foregroundColor, (UIColor{0, 0, 1, 1}));
    EXPECT_EQ(all.font, UIFont::systemFont(20));
    EXPECT_EQ(all.paragraphStyle, centred);
}

TEST(KyTextFieldTests, APickerModeGivesItsPickerAFlexibleSize)
{
    const auto flexible = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
    for (auto mode : {KyTextFieldMode::itemPicker, KyTextFieldMode::timeIntervalPicker, KyTextFieldMode::datePicker,
             KyTextFieldMode::timePicker, KyTextFieldMode::dateTimePicker}) {
        Fixture f;
        SCOPED_TRACE(static_cast<int>(mode));
        f.field->setMode(mode);
        // The list and duration modes use the item picker; the three date modes use the date
        // picker.
        const bool list = mode == KyTextFieldMode::itemPicker || mode == KyTextFieldMode::timeIntervalPicker;
        std::shared_ptr<UIView> picker = list ? std::shared_ptr<UIView>(f.field->itemPicker()) : f.field->datePicker();
        EXPECT_EQ(picker->autoresizingMask(), flexible);

        // Held in a view that grows, the picker grows with it.
        auto holder = UIView::make({0, 0, 320, 216});
        // The picker starts at the holder's size, so flexible resizing carries the holder's change
        // from 320×216 to 400×300 over in full.
        picker->setFrame({0, 0, 320, 216});
        holder->addSubview(picker);
        holder->setFrame({0, 0, 400, 300});
        EXPECT_EQ(picker->frame(), (CGRect{0, 0, 400, 300}));
        picker->removeFromSuperview();
    }
    Fixture f;
    // A field left in keyboard mode leaves its item picker's mask at none.
    EXPECT_EQ(f.field->itemPicker()->autoresizingMask(), UIViewAutoresizing::none) << "the keyboard mode sets nothing up";
}

TEST(KyTextFieldTests, AnInterfaceFileMakesTheFieldAndSetsItsTwoSwitches)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    kykit::registerInterfaceFileClasses();
    // The first object sets both switches with real booleans; the second gives the string "no" for
    // hasFirstRowEmpty.
    const auto document = nlohmann::json::parse(R"({"objects": [
        {"class": "KyTextField", "properties": {"hideCaret": true, "hasFirstRowEmpty": false}},
        {"class": "KyTextField", "properties": {"hasFirstRowEmpty": "no"}}]})");
    auto capture = testing_support::LogCapture::install();
    auto views = UINib::instantiate(document, *foundation::Bundle::main(), nullptr);
    ASSERT_TRUE(views) << views.error().localizedDescription();
    ASSERT_EQ(views->size(), 2u);

    auto set = std::dynamic_pointer_cast<KyTextField>(views->at(0));
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->hideCaret());
    EXPECT_EQ(set->caretRect(0), CGRect{});
    EXPECT_FALSE(set->hasFirstRowEmpty);
    EXPECT_EQ(set->mode(), KyTextFieldMode::normal);
    // Setting the switches changes no mode, so the field has no input view.
    EXPECT_FALSE(set->inputView()) << "a new field keeps the keyboard";

    auto untouched = std::dynamic_pointer_cast<KyTextField>(views->at(1));
    ASSERT_TRUE(untouched);
    EXPECT_TRUE(untouched->hasFirstRowEmpty) << "a value that is no truth value is skipped";
    EXPECT_FALSE(untouched->hideCaret());
    // Loading both objects is expected to log exactly one record.
    EXPECT_EQ(capture->records().size(), 1u);
    capture->uninstall();
}
