/*
 * Rebuilds the field's placeholder as attributed text from its current plain placeholder, so the
 * colour, font and paragraph style apply to exactly those words.
 */
#include "Kykit2/interface/UITextField+Placeholder.h"

namespace kykit {

void setPlaceholder(uikit::UITextField& field, uikit::UIColor color, std::optional<uikit::UIFont> font,
    std::optional<uikit::NSParagraphStyle> paragraphStyle)
{
    const auto text = field.placeholder();
    // No placeholder text means nothing to style, so the field keeps what it has.
    if (!text)
        return;
    uikit::NSAttributes attributes;
    attributes.foregroundColor = color;
    // An absent font or paragraph style is left unset, so the field's defaults show for it.
    attributes.font = std::move(font);
    attributes.paragraphStyle = std::move(paragraphStyle);
    field.setAttributedPlaceholder(uikit::NSAttributedString(*text, attributes));
}

} // namespace kykit
