/*
 * Builds the model of the duration picker: hours 0 to 23, minutes and seconds 0 to 59, and
 * captions looked up once. Each column index is mapped to a unit by recomputing which units are
 * visible on every call, so columns shift at once when a show flag or a list changes. All
 * per-column reads and selections go through unitAt, so an index that names no visible unit gives
 * an empty caption, an empty list or the value 0, and a selection there is dropped.
 */
#include "Kykit2/interface/KyTextFieldTimeIntervalComponents.h"

#include <numeric>

#include "Kykit2/services/Localization.h"

namespace kykit {

namespace {

// Yields 0 up to count - 1; range(24) gives 0, 1, …, 23.
std::vector<std::int64_t> range(std::int64_t count)
{
    std::vector<std::int64_t> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), std::int64_t{0});
    return values;
}

std::string caption(std::string_view key)
{
    // Looked up in the main bundle with no table override; the result is stored by the
    // constructor, so a later change of language does not reach it.
    return localizedString(key, std::nullopt, *foundation::Bundle::main());
}

std::int64_t valueAt(const std::vector<std::int64_t>& values, int index)
{
    // An index below 0 or at or past the end reads as 0; with 60 minutes, index 60 gives 0, not
    // 59.
    if (index < 0 || static_cast<std::size_t>(index) >= values.size())
        return 0;
    return values[static_cast<std::size_t>(index)];
}

} // namespace

KyTextFieldTimeIntervalComponents::KyTextFieldTimeIntervalComponents()
    : hours(range(24)), mins(range(60)), secs(range(60)), hourLabel(caption("hour")), minLabel(caption("min")),
      secLabel(caption("sec"))
{
}

void KyTextFieldTimeIntervalComponents::changeFlag(bool& flag, bool show)
{
    // Setting the flag it already has does nothing, which spares the picker a reload.
    if (flag == show)
        return;
    flag = show;
    // The picker is held weakly: before one is attached, or after it is gone, only the flag
    // changes.
    if (auto picker = itemPicker())
        picker->reloadAllComponents();
}

void KyTextFieldTimeIntervalComponents::setShowHours(bool show)
{
    changeFlag(m_showHours, show);
}

void KyTextFieldTimeIntervalComponents::setShowMins(bool show)
{
    changeFlag(m_showMins, show);
}

void KyTextFieldTimeIntervalComponents::setShowSecs(bool show)
{
    changeFlag(m_showSecs, show);
}

std::int64_t KyTextFieldTimeIntervalComponents::selectedHour() const
{
    return valueAt(hours, hourSelectedIndex);
}

std::int64_t KyTextFieldTimeIntervalComponents::selectedMin() const
{
    return valueAt(mins, minSelectedIndex);
}

std::int64_t KyTextFieldTimeIntervalComponents::selectedSec() const
{
    return valueAt(secs, secSelectedIndex);
}

int KyTextFieldTimeIntervalComponents::numberOfComponents() const
{
    // Hidden units and units with empty lists take no column; for example, with hours hidden the
    // picker has 2 columns.
    return int(hoursVisible()) + int(minsVisible()) + int(secsVisible());
}

std::optional<int> KyTextFieldTimeIntervalComponents::hourComponent() const
{
    return hoursVisible() ? std::optional<int>(0) : std::nullopt;
}

std::optional<int> KyTextFieldTimeIntervalComponents::minComponent() const
{
    // Minutes come right after hours: column 1 when hours are visible, column 0 when they are not.
    return minsVisible() ? std::optional<int>(int(hoursVisible())) : std::nullopt;
}

std::optional<int> KyTextFieldTimeIntervalComponents::secComponent() const
{
    // With all three visible, seconds are column 2; with minutes hidden they are column 1.
    return secsVisible() ? std::optional<int>(int(hoursVisible()) + int(minsVisible())) : std::nullopt;
}

std::optional<KyTextFieldTimeIntervalComponents::Unit> KyTextFieldTimeIntervalComponents::unitAt(int component) const
{
    // A hidden unit's component is none, and none never equals an int, so only visible units can
    // match.
    if (hourComponent() == component)
        return Unit::hours;
    if (minComponent() == component)
        return Unit::mins;
    if (secComponent() == component)
        return Unit::secs;
    return std::nullopt;
}

std::string KyTextFieldTimeIntervalComponents::label(int component) const
{
    const auto unit = unitAt(component);
    if (!unit)
        return {};
    switch (*unit) {
    case Unit::hours:
        return hourLabel;
    case Unit::mins:
        return minLabel;
    case Unit::secs:
        return secLabel;
    }
    return {};
}

std::int64_t KyTextFieldTimeIntervalComponents::selectedValue(int component) const
{
    const auto unit = unitAt(component);
    if (!unit)
        return 0;
    switch (*unit) {
    case Unit::hours:
        return selectedHour();
    case Unit::mins:
        return selectedMin();
    case Unit::secs:
        return selectedSec();
    }
    return 0;
}

std::vector<std::int64_t> KyTextFieldTimeIntervalComponents::values(int component) const
{
    const auto unit = unitAt(component);
    if (!unit)
        return {};
    switch (*unit) {
    case Unit::hours:
        return hours;
    case Unit::mins:
        return mins;
    case Unit::secs:
        return secs;
    }
    return {};
}

void KyTextFieldTimeIntervalComponents::select(int row, int component)
{
    // The row is stored unchecked; a row outside the unit's list is kept and reads as 0 through
    // valueAt.
    const auto unit = unitAt(component);
    if (!unit)
        return;
    switch (*unit) {
    case Unit::hours:
        hourSelectedIndex = row;
        break;
    case Unit::mins:
        minSelectedIndex = row;
        break;
    case Unit::secs:
        secSelectedIndex = row;
        break;
    }
}

} // namespace kykit
