#pragma once
// A control for choosing a date, a time of day, or both, drawn as wheels (every preferred style
// draws wheels here): month, day and year; hours (0 to 23) and minutes; or all five. Dates are
// read in a time zone (the current one unless one is set). The user turning a wheel makes a new
// date at whole minutes and sends valueChanged; a date set in code sends nothing. Main thread
// only.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/uikit/interface/UIControl.h"
#include "platform/uikit/interface/UIPickerView.h"

namespace uikit {

enum class UIDatePickerMode { time, date, dateAndTime };
enum class UIDatePickerStyle { automatic, wheels, compact, inline_ };

class UIDatePicker : public UIControl {
public:
    static std::shared_ptr<UIDatePicker> make(CGRect frame = {});
    UIDatePicker(Private, CGRect frame);

    void setDatePickerMode(UIDatePickerMode mode);
    void setPreferredDatePickerStyle(UIDatePickerStyle style) { m_style = style; }

    foundation::Date date() const { return m_date; }
    // The wheels follow.
    void setDate(foundation::Date date, Animated animated = Animated::no);
    // An Olson identifier ("Europe/Zurich"); none for the current time zone.
    void setTimeZone(std::optional<std::string> identifier);

    // The wheels, for those who look at what is shown.
    std::shared_ptr<UIPickerView> wheels() const { return m_wheels; }

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, UIPickerView::kDefaultHeight}; }
    void layoutSubviews() override;

private:
    class Wheels;
    enum class Column { month, day, year, hour, minute };

    std::vector<Column> columns() const;
    int firstYear() const;
    int lastYear() const;
    void showDate();
    void wheelTurned(int row, int component);

    UIDatePickerMode m_mode = UIDatePickerMode::dateAndTime;
    UIDatePickerStyle m_style = UIDatePickerStyle::automatic;
    foundation::Date m_date;
    std::optional<std::string> m_timeZone;
    std::shared_ptr<UIPickerView> m_wheels;
    std::shared_ptr<Wheels> m_source;
};

using UIDatePickerPtr = std::shared_ptr<UIDatePicker>;

} // namespace uikit
