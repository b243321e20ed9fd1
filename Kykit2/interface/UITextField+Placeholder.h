#pragma once
// Styling of a platform text field's placeholder: its text in a colour, and in a font and a
// paragraph style when given. A field without placeholder text is left as it is. Main thread.

#include <optional>

#include "platform/uikit/interface/UITextField.h"

namespace kykit {

void setPlaceholder(uikit::UITextField& field, uikit::UIColor color, std::optional<uikit::UIFont> font = std::nullopt,
    std::optional<uikit::NSParagraphStyle> paragraphStyle = std::nullopt);

} // namespace kykit
