#pragma once
// A text field whose input view is, by mode, the keyboard, a list picker over `items`, a date
// picker (date, time, or date and time) or an hours/minutes/seconds picker. The text shows the
// choice: every shown item, date or duration passes the delegate's textFieldText hook first
// (KyTextFieldDelegate.h), and the choice operations are heard after the text is set. Choices
// made in code (selectedIndex, date, timeInterval) are shown but heard by nobody.
//
// While editing, the platform docks the input view (the picker) at the bottom of the window, under
// any accessory toolbar. Applying a mode sets the input view, and for the pickers hides the caret
// and registers the field's actions; it never undoes what an earlier mode set up, and changes
// neither the picker's content nor the text. In date-and-time mode a date of today (in the user's
// time zone, on the platform clock) shows its time only.
//
// Applying a picker mode gives the picker a flexible width and height, so it follows the size of
// whatever docks it.
//
// Interface files make one by the class name "KyTextField" (InterfaceFileClasses.h) and set its
// two switches by the keys "hideCaret" and "hasFirstRowEmpty" (truth values); a new field is in
// the normal mode, with the keyboard.
//
// Made with make(); the pickers and the duration model are made on first use and live as long as
// the field, which is its own list picker's data source and delegate. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kykit2/interface/KyTextFieldDelegate.h"
#include "Kykit2/interface/KyTextFieldMode.h"
#include "Kykit2/interface/KyTextFieldTimeIntervalComponents.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/uikit/interface/NSKeyValueCoding.h"
#include "platform/uikit/interface/UIDatePicker.h"
#include "platform/uikit/interface/UIPickerView.h"
#include "platform/uikit/interface/UITextField.h"

namespace kykit {

class KyTextField : public uikit::UITextField, public uikit::UIPickerViewDataSource, public uikit::UIPickerViewDelegate,
                    public uikit::NSKeyValueCoding {
public:
    using TimeIntervalComponents = KyTextFieldTimeIntervalComponents;

    static std::shared_ptr<KyTextField> make(uikit::CGRect frame = {});
    KyTextField(Private, uikit::CGRect frame);

    KyTextFieldMode mode() const { return m_mode; }
    virtual void setMode(KyTextFieldMode mode);
    bool hideCaret() const { return m_hideCaret; }
    void setHideCaret(bool hide) { m_hideCaret = hide; }

    // Plain values: changing them neither reloads the picker nor redraws the text.
    std::vector<std::string> items;
    bool hasFirstRowEmpty = true;
    std::optional<std::string> timeIntervalFormat;
    std::shared_ptr<foundation::DateFormatter> dateFormatter;
    std::shared_ptr<foundation::DateFormatter> timeFormatterForToday;

    std::shared_ptr<uikit::UIPickerView> itemPicker();
    std::shared_ptr<uikit::UIDatePicker> datePicker();
    TimeIntervalComponents& timeIntervalComponents();

    // The index in `items` of the list picker's selected row; none when that row names no item
    // (the empty row, no row at all, or a row of the duration columns).
    virtual std::optional<int> selectedIndex();
    // Selects the item's row and shows it; none, or an index outside `items`, selects the first
    // row and leaves the text.
    virtual void setSelectedIndex(std::optional<int> index);

    const std::optional<foundation::Date>& date() const { return m_date; }
    virtual void setDate(std::optional<foundation::Date> date);

    // Seconds: the selected hours, minutes and seconds, shown or not.
    virtual double timeInterval();
    // Selects the duration's hours, minutes and seconds where their lists hold them, showing a
    // hidden unit that gets a value above 0. A duration that is not finite, or whose hours do not
    // fit 64 bits, changes nothing.
    virtual void setTimeInterval(double seconds);
    virtual void updateTimeIntervalText();

    virtual void setupDateMode();
    virtual void setupTimeMode();
    virtual void setupDateTimeMode();
    virtual void dateChanged(uikit::UIDatePicker& sender);
    virtual void textFieldChanged();

    uikit::CGRect caretRect(std::size_t position) const override;

    int numberOfComponents(uikit::UIPickerView&) override;
    int numberOfRows(uikit::UIPickerView&, int component) override;
    std::optional<std::string> titleForRow(uikit::UIPickerView&, int row, int component) override;
    void didSelectRow(uikit::UIPickerView&, int row, int component) override;

    bool setValueForKey(const nlohmann::json& value, std::string_view key) override;

private:
    std::shared_ptr<KyTextField> self();
    std::shared_ptr<KyTextFieldDelegate> kyDelegate() const;
    void show(const std::optional<std::string>& suggestion);
    void showDate();
    void applyMode();
    void attachItemPicker();
    std::optional<std::string> itemAt(std::optional<int> index) const;

    KyTextFieldMode m_mode = KyTextFieldMode::normal;
    bool m_hideCaret = false;
    std::optional<foundation::Date> m_date;
    std::shared_ptr<uikit::UIPickerView> m_itemPicker;
    std::shared_ptr<uikit::UIDatePicker> m_datePicker;
    std::unique_ptr<TimeIntervalComponents> m_timeIntervalComponents;
};

using KyTextFieldPtr = std::shared_ptr<KyTextField>;

} // namespace kykit
