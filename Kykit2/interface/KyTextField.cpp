/*
 * Implements the multi-mode text field. The mode chooses the input view: none, an item wheel, a
 * date picker or a duration wheel, and the field is itself the wheel's delegate and data source.
 * Changes come back through dateChanged, didSelectRow and textFieldChanged. These set the text
 * through show, where a KyTextFieldDelegate may rewrite it, and then tell that delegate. Pickers
 * and duration components are made on first use and kept across mode changes. setMode needs the
 * field held by a shared pointer, because it hands itself to the pickers.
 */
#include "Kykit2/interface/KyTextField.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/foundation/StringFormat.h"
#include "platform/uikit/interface/InterfaceValue.h"

namespace kykit {

using namespace uikit;
using foundation::Date;
using foundation::DateFormatter;

namespace {

constexpr auto kFlexibleSize = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;

// Era, year, month and day of a date in the user's time zone.
std::optional<std::tm> localDay(Date date)
{
    // Floor rather than truncation keeps fractional moments before 1970 in the right second, and
    // so in the right day.
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970));
    std::tm parts{};
    if (!localtime_r(&seconds, &parts))
        return std::nullopt;
    return parts;
}

bool isSameDay(Date a, Date b)
{
    const auto x = localDay(a);
    const auto y = localDay(b);
    // Two failed conversions count as the same day; a single failure counts as different days.
    if (!x || !y)
        return !x && !y;
    return x->tm_year == y->tm_year && x->tm_mon == y->tm_mon && x->tm_mday == y->tm_mday;
}

std::shared_ptr<DateFormatter> formatter(DateFormatter::Style date, DateFormatter::Style time)
{
    auto made = std::make_shared<DateFormatter>();
    made->setDateStyle(date);
    made->setTimeStyle(time);
    return made;
}

} // namespace

std::shared_ptr<KyTextField> KyTextField::make(CGRect frame)
{
    return std::make_shared<KyTextField>(Private{}, frame);
}

KyTextField::KyTextField(Private, CGRect frame) : UITextField(Private{}, frame) {}

std::shared_ptr<KyTextField> KyTextField::self()
{
    // Works only while the field is owned by a shared pointer, as shared_from_this requires.
    return std::static_pointer_cast<KyTextField>(shared_from_this());
}

std::shared_ptr<KyTextFieldDelegate> KyTextField::kyDelegate() const
{
    // A delegate that is not a KyTextFieldDelegate gives null, and the field's callbacks to it are
    // then skipped.
    return std::dynamic_pointer_cast<KyTextFieldDelegate>(delegate());
}

void KyTextField::show(const std::optional<std::string>& suggestion)
{
    const auto listener = kyDelegate();
    // The delegate may replace or drop the suggestion; no text at all becomes the empty string.
    const auto text = listener ? listener->textFieldText(*this, suggestion) : suggestion;
    setText(text.value_or(std::string()));
}

void KyTextField::setMode(KyTextFieldMode mode)
{
    m_mode = mode;
    applyMode();
}

void KyTextField::applyMode()
{
    switch (m_mode) {
    case KyTextFieldMode::normal:
        setInputView(nullptr);
        break;
    case KyTextFieldMode::itemPicker:
        attachItemPicker();
        break;
    case KyTextFieldMode::datePicker:
        setupDateMode();
        break;
    case KyTextFieldMode::timePicker:
        setupTimeMode();
        break;
    case KyTextFieldMode::dateTimePicker:
        setupDateTimeMode();
        break;
    case KyTextFieldMode::timeIntervalPicker:
        attachItemPicker();
        // Hands the duration components the same wheel, so that they can move its rows.
        timeIntervalComponents().setItemPicker(itemPicker());
        break;
    }
}

void KyTextField::attachItemPicker()
{
    auto picker = itemPicker();
    picker->setAutoresizingMask(kFlexibleSize);
    auto me = self();
    // The field answers the wheel's rows and selections itself, through the picker callbacks
    // below.
    picker->setDelegate(std::static_pointer_cast<UIPickerViewDelegate>(me));
    picker->setDataSource(std::static_pointer_cast<UIPickerViewDataSource>(me));
    setInputView(picker);
    m_hideCaret = true;
    // Edits to the text then run textFieldChanged, which in item modes puts back the selected
    // item's text.
    addTarget(me, Selector::make<&KyTextField::textFieldChanged>("textFieldChanged:"), UIControlEvents::editingChanged);
}

std::shared_ptr<UIPickerView> KyTextField::itemPicker()
{
    if (!m_itemPicker)
        m_itemPicker = UIPickerView::make();
    return m_itemPicker;
}

std::shared_ptr<UIDatePicker> KyTextField::datePicker()
{
    if (!m_datePicker)
        m_datePicker = UIDatePicker::make();
    return m_datePicker;
}

KyTextField::TimeIntervalComponents& KyTextField::timeIntervalComponents()
{
    if (!m_timeIntervalComponents)
        m_timeIntervalComponents = std::make_unique<TimeIntervalComponents>();
    return *m_timeIntervalComponents;
}

void KyTextField::setupDateTimeMode()
{
    auto picker = datePicker();
    picker->setDatePickerMode(UIDatePickerMode::dateAndTime);
    picker->setAutoresizingMask(kFlexibleSize);
    setInputView(picker);
    m_hideCaret = true;
    // Keeps two formatters: date with time, and time alone for a date that falls today.
    dateFormatter = formatter(DateFormatter::Style::shortStyle, DateFormatter::Style::shortStyle);
    timeFormatterForToday = formatter(DateFormatter::Style::none, DateFormatter::Style::shortStyle);
    picker->addTarget(self(), Selector::make<&KyTextField::dateChanged>("dateChanged:"), UIControlEvents::valueChanged);
}

void KyTextField::setupDateMode()
{
    // The date and time modes reuse the date-time setup and then narrow it. That order matters,
    // because the setup replaces dateFormatter with a new one.
    setupDateTimeMode();
    datePicker()->setDatePickerMode(UIDatePickerMode::date);
    datePicker()->setPreferredDatePickerStyle(UIDatePickerStyle::wheels);
    dateFormatter->setDateStyle(DateFormatter::Style::shortStyle);
    dateFormatter->setTimeStyle(DateFormatter::Style::none);
}

void KyTextField::setupTimeMode()
{
    setupDateTimeMode();
    datePicker()->setDatePickerMode(UIDatePickerMode::time);
    dateFormatter->setDateStyle(DateFormatter::Style::none);
    dateFormatter->setTimeStyle(DateFormatter::Style::shortStyle);
}

void KyTextField::setDate(std::optional<Date> date)
{
    m_date = date;
    showDate();
}

void KyTextField::showDate()
{
    if (!m_date) {
        show(std::nullopt);
        return;
    }
    std::optional<std::string> suggestion;
    // In date-time mode a moment today shows only its time, and a moment on any other day shows
    // date and time.
    if (m_mode == KyTextFieldMode::dateTimePicker && timeFormatterForToday && isSameDay(*m_date, Date::now()))
        suggestion = timeFormatterForToday->stringFromDate(*m_date);
    else if (dateFormatter)
        suggestion = dateFormatter->stringFromDate(*m_date);
    show(suggestion);
    // datePicker() makes a picker if none exists yet. A cleared date returns above and leaves the
    // picker where it was.
    datePicker()->setDate(*m_date, Animated::no);
}

void KyTextField::dateChanged(UIDatePicker& sender)
{
    const Date chosen = sender.date();
    // setDate updates the text and the picker before the delegate hears of the choice.
    setDate(chosen);
    if (auto listener = kyDelegate())
        listener->didSelectDate(*this, chosen);
}

std::optional<std::string> KyTextField::itemAt(std::optional<int> index) const
{
    // An absent, negative or out-of-range index gives no item.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= items.size())
        return std::nullopt;
    return items[static_cast<std::size_t>(*index)];
}

std::optional<int> KyTextField::selectedIndex()
{
    // The duration columns' rows are values, never items.
    if (m_mode == KyTextFieldMode::timeIntervalPicker)
        return std::nullopt;
    // With hasFirstRowEmpty, row 0 gives index −1 and so none, and row 3 gives item 2.
    const int row = itemPicker()->selectedRow(0);
    const int index = hasFirstRowEmpty ? row - 1 : row;
    if (!itemAt(index))
        return std::nullopt;
    return index;
}

void KyTextField::setSelectedIndex(std::optional<int> index)
{
    const auto item = itemAt(index);
    if (!item) {
        // An invalid index selects row 0, which is the empty row when hasFirstRowEmpty is set, and
        // leaves the text unchanged.
        itemPicker()->selectRow(0, 0, Animated::yes);
        return;
    }
    itemPicker()->selectRow(hasFirstRowEmpty ? *index + 1 : *index, 0, Animated::yes);
    show(item);
}

void KyTextField::textFieldChanged()
{
    switch (m_mode) {
    case KyTextFieldMode::normal:
    case KyTextFieldMode::datePicker:
    case KyTextFieldMode::timePicker:
    case KyTextFieldMode::dateTimePicker:
        return;
    case KyTextFieldMode::itemPicker:
    case KyTextFieldMode::timeIntervalPicker:
        break;
    }
    // In the duration mode selectedIndex is always none, so nothing is shown from here.
    if (const auto item = itemAt(selectedIndex()))
        show(item);
}

double KyTextField::timeInterval()
{
    auto& units = timeIntervalComponents();
    // 1 hour, 30 minutes and 15 seconds give 3600 + 1800 + 15 = 5415.
    return static_cast<double>(units.selectedHour()) * 3600 + static_cast<double>(units.selectedMin()) * 60
        + static_cast<double>(units.selectedSec());
}

void KyTextField::setTimeInterval(double seconds)
{
    // NaN and infinities leave the wheel and the text unchanged.
    if (!std::isfinite(seconds))
        return;
    // For 5415 seconds the hours are 1, the minutes trunc(90.25) = 90 mod 60 = 30, and the seconds
    // 5415 mod 60 = 15.
    const double hours = std::trunc(seconds / 3600);
    // 2^63 is exact in a double; anything at or past it (either sign's limit) does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // Hours outside the signed 64-bit range could not be cast to std::int64_t, so such values are
    // ignored.
    if (hours >= kLimit || hours < -kLimit)
        return;
    // fmod keeps the sign, so −90 seconds gives minutes −1 and seconds −30. They are used only if
    // a unit's list holds them.
    const double mins = std::fmod(std::trunc(seconds / 60), 60);
    const double secs = std::fmod(std::trunc(seconds), 60);
    auto& units = timeIntervalComponents();
    struct Unit {
        std::int64_t value;
        const std::vector<std::int64_t>& list;
        int& selected;
        bool (TimeIntervalComponents::*shown)() const;
        void (TimeIntervalComponents::*show)(bool);
        std::optional<int> (TimeIntervalComponents::*component)() const;
    };
    const Unit order[] = {
        {static_cast<std::int64_t>(hours), units.hours, units.hourSelectedIndex, &TimeIntervalComponents::showHours,
            &TimeIntervalComponents::setShowHours, &TimeIntervalComponents::hourComponent},
        {static_cast<std::int64_t>(mins), units.mins, units.minSelectedIndex, &TimeIntervalComponents::showMins,
            &TimeIntervalComponents::setShowMins, &TimeIntervalComponents::minComponent},
        {static_cast<std::int64_t>(secs), units.secs, units.secSelectedIndex, &TimeIntervalComponents::showSecs,
            &TimeIntervalComponents::setShowSecs, &TimeIntervalComponents::secComponent},
    };
    for (const Unit& unit : order) {
        const auto found = std::find(unit.list.begin(), unit.list.end(), unit.value);
        // A value missing from its unit's list leaves that unit's selection unchanged.
        if (found == unit.list.end())
            continue;
        // A hidden unit is shown only for a positive value; zero leaves it hidden.
        if (!(units.*unit.shown)() && unit.value > 0)
            (units.*unit.show)(true);
        const int row = static_cast<int>(found - unit.list.begin());
        unit.selected = row;
        if (const auto k = (units.*unit.component)())
            itemPicker()->selectRow(row, 2 * *k, Animated::yes);
    }
    updateTimeIntervalText();
}

void KyTextField::updateTimeIntervalText()
{
    auto& units = timeIntervalComponents();
    std::string text;
    // The format receives the visible units' numbers in the order hours, minutes, seconds.
    if (timeIntervalFormat) {
        std::vector<foundation::PropertyList> values;
        if (units.hoursVisible())
            values.emplace_back(static_cast<long long>(units.selectedHour()));
        if (units.minsVisible())
            values.emplace_back(static_cast<long long>(units.selectedMin()));
        if (units.secsVisible())
            values.emplace_back(static_cast<long long>(units.selectedSec()));
        text = foundation::format(*timeIntervalFormat, values);
    } else {
        if (units.hoursVisible())
            text += std::to_string(units.selectedHour()) + " " + units.hourLabel + " ";
        if (units.minsVisible())
            text += std::to_string(units.selectedMin()) + " " + units.minLabel + " ";
        if (units.secsVisible())
            text += std::to_string(units.selectedSec()) + " " + units.secLabel;
        // Trims the spaces around the text. With hours "h" and minutes "min" visible at 1 and 30,
        // the text is "1 h 30 min". With no visible unit it is empty.
        const auto first = text.find_first_not_of(" \t");
        const auto last = text.find_last_not_of(" \t");
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }
    show(text);
}

CGRect KyTextField::caretRect(std::size_t position) const
{
    // An empty rectangle hides the caret in the picker modes, where the text comes from a picker.
    if (m_hideCaret)
        return {};
    return UITextField::caretRect(position);
}

int KyTextField::numberOfComponents(UIPickerView&)
{
    // Each unit takes two columns: one for its values and one for its label.
    if (m_mode == KyTextFieldMode::timeIntervalPicker)
        return 2 * timeIntervalComponents().numberOfComponents();
    return 1;
}

int KyTextField::numberOfRows(UIPickerView&, int component)
{
    if (m_mode == KyTextFieldMode::timeIntervalPicker) {
        // Odd columns hold a unit's label, shown in a single row.
        if (component % 2 == 1)
            return 1;
        return static_cast<int>(timeIntervalComponents().values(component / 2).size());
    }
    // The items, plus one leading empty row when hasFirstRowEmpty is set.
    return static_cast<int>(items.size()) + (hasFirstRowEmpty ? 1 : 0);
}

std::optional<std::string> KyTextField::titleForRow(UIPickerView&, int row, int component)
{
    if (m_mode == KyTextFieldMode::timeIntervalPicker) {
        auto& units = timeIntervalComponents();
        if (component % 2 == 1)
            return units.label(component / 2);
        const auto values = units.values(component / 2);
        if (row < 0 || static_cast<std::size_t>(row) >= values.size())
            return std::nullopt;
        return std::to_string(values[static_cast<std::size_t>(row)]);
    }
    if (hasFirstRowEmpty && row == 0)
        return std::string();
    return itemAt(hasFirstRowEmpty ? row - 1 : row);
}

void KyTextField::didSelectRow(UIPickerView&, int row, int component)
{
    if (m_mode == KyTextFieldMode::timeIntervalPicker) {
        // Label columns change nothing. A value column records its row, refreshes the text and
        // then reports the total in seconds.
        if (component % 2 == 1)
            return;
        timeIntervalComponents().select(row, component / 2);
        updateTimeIntervalText();
        if (auto listener = kyDelegate())
            listener->didChangeTimeInterval(*this, timeInterval());
        return;
    }
    // The item is read back from the wheel, so the empty first row shows and reports no item.
    const auto item = itemAt(selectedIndex());
    show(item);
    if (auto listener = kyDelegate())
        listener->didSelectItem(*this, item);
}

bool KyTextField::setValueForKey(const nlohmann::json& value, std::string_view key)
{
    // Only the two switches are keys here; any other key, or a value that is not a boolean, gives
    // false.
    if (key != "hideCaret" && key != "hasFirstRowEmpty")
        return false;
    const auto on = InterfaceValue::boolean(value);
    if (!on)
        return false;
    (key == "hideCaret" ? m_hideCaret : hasFirstRowEmpty) = *on;
    return true;
}

} // namespace kykit
