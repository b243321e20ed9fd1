#include "platform/uikit/interface/NSAttributedString.h"

#include <QString>

namespace uikit {

NSAttributedString::NSAttributedString(std::string string, NSAttributes attributes) : m_string(std::move(string))
{
    const bool any = attributes.foregroundColor || attributes.font || attributes.underlineStyle != NSUnderlineStyle::none
        || attributes.underlineColor || attributes.link;
    if (any)
        addAttributes(attributes, {0, length()});
}

std::size_t NSAttributedString::length() const
{
    return static_cast<std::size_t>(QString::fromStdString(m_string).size());
}

void NSAttributedString::addAttributes(const NSAttributes& attributes, NSRange range)
{
    const std::size_t end = std::min(length(), range.location + range.length);
    if (range.location >= end)
        return;
    m_runs.push_back({{range.location, end - range.location}, attributes});
}

NSAttributes NSAttributedString::attributesAt(std::size_t index) const
{
    NSAttributes result;
    for (const auto& run : m_runs) {
        if (index < run.range.location || index >= run.range.location + run.range.length)
            continue;
        const auto& a = run.attributes;
        if (a.foregroundColor)
            result.foregroundColor = a.foregroundColor;
        if (a.font)
            result.font = a.font;
        if (a.underlineStyle != NSUnderlineStyle::none)
            result.underlineStyle = a.underlineStyle;
        if (a.underlineColor)
            result.underlineColor = a.underlineColor;
        if (a.link)
            result.link = a.link;
    }
    return result;
}

} // namespace uikit
