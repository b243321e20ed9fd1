#pragma once
// The model behind the text field's hours, minutes and seconds picker: each unit's value list,
// its selected index and its caption, which units are shown, and where each shown unit sits among
// the picker's columns. A unit is visible when its show flag is set and its list is not empty;
// visible units take component indices 0, 1, 2 in the order hours, minutes, seconds.
//
// The captions are read once, at creation, from the main bundle's default table (English
// fallback). Changing a show flag to a new value makes the attached picker reload; before a picker
// is attached the flag is only stored. A selected index outside its list (below 0 or at or past the
// end) reads as the value 0. The picker is held weakly: the text field owns it. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/interface/UIPickerView.h"

namespace kykit {

class KyTextFieldTimeIntervalComponents {
public:
    KyTextFieldTimeIntervalComponents();
    virtual ~KyTextFieldTimeIntervalComponents() = default;

    std::vector<std::int64_t> hours;
    std::vector<std::int64_t> mins;
    std::vector<std::int64_t> secs;
    int hourSelectedIndex = 0;
    int minSelectedIndex = 0;
    int secSelectedIndex = 0;
    std::string hourLabel;
    std::string minLabel;
    std::string secLabel;

    bool showHours() const { return m_showHours; }
    bool showMins() const { return m_showMins; }
    bool showSecs() const { return m_showSecs; }
    virtual void setShowHours(bool show);
    virtual void setShowMins(bool show);
    virtual void setShowSecs(bool show);

    std::shared_ptr<uikit::UIPickerView> itemPicker() const { return m_itemPicker.lock(); }
    virtual void setItemPicker(const std::shared_ptr<uikit::UIPickerView>& picker) { m_itemPicker = picker; }

    virtual std::int64_t selectedHour() const;
    virtual std::int64_t selectedMin() const;
    virtual std::int64_t selectedSec() const;

    bool hoursVisible() const { return m_showHours && !hours.empty(); }
    bool minsVisible() const { return m_showMins && !mins.empty(); }
    bool secsVisible() const { return m_showSecs && !secs.empty(); }

    virtual int numberOfComponents() const;
    virtual std::optional<int> hourComponent() const;
    virtual std::optional<int> minComponent() const;
    virtual std::optional<int> secComponent() const;

    // Empty for a component index that names no visible unit.
    virtual std::string label(int component) const;
    // 0 for a component index that names no visible unit.
    virtual std::int64_t selectedValue(int component) const;
    virtual std::vector<std::int64_t> values(int component) const;
    virtual void select(int row, int component);

private:
    enum class Unit { hours, mins, secs };
    std::optional<Unit> unitAt(int component) const;
    void changeFlag(bool& flag, bool show);

    bool m_showHours = true;
    bool m_showMins = true;
    bool m_showSecs = true;
    std::weak_ptr<uikit::UIPickerView> m_itemPicker;
};

} // namespace kykit
