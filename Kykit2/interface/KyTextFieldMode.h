#pragma once
// What a multi-mode text field edits with: the keyboard, or one of its pickers.

namespace kykit {

enum class KyTextFieldMode { normal, itemPicker, datePicker, timePicker, dateTimePicker, timeIntervalPicker };

} // namespace kykit
