/*
 * Both helpers find a link with rangeOfString on the same text, so the words that are underlined
 * and the words that answer a tap are the same first occurrence.
 */
#include "Kykit2/interface/UnderlinedText.h"

namespace kykit {

uikit::NSAttributedString underlined(uikit::NSAttributedString text, const std::vector<UnderlinedText>& links)
{
    for (const auto& link : links) {
        const uikit::NSRange range = text.rangeOfString(link.text);
        if (range.location == uikit::NSNotFound)
            continue;
        uikit::NSAttributes attributes;
        attributes.underlineStyle = uikit::NSUnderlineStyle::single;
        attributes.foregroundColor = link.color;
        // Added over the range rather than replacing it, so earlier attributes and other links'
        // underlines remain.
        text.addAttributes(attributes, range);
    }
    return text;
}

std::vector<std::function<void()>> completionsAt(const uikit::NSAttributedString& text,
    const std::vector<UnderlinedText>& links, std::size_t index)
{
    std::vector<std::function<void()>> completions;
    for (const auto& link : links) {
        const uikit::NSRange range = text.rangeOfString(link.text);
        if (range.location == uikit::NSNotFound || !link.tapCompletion)
            continue;
        // A range test without overflow. For example, location 5 and length 4 hold indices 5 to 8,
        // while index 9 gives 4, which is not below the length.
        if (index >= range.location && index - range.location < range.length)
            completions.push_back(link.tapCompletion);
    }
    return completions;
}

} // namespace kykit
