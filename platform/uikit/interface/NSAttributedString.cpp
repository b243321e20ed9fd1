/*
 * Keeps the text as UTF-8 and the attributes as a list of runs, each over a UTF-16 range. Lengths
 * and indices are found by converting the text to a QString on every call. attributesAt merges
 * every run covering an index, in the order the runs were added. Equality compares those merged
 * attributes index by index, so different run lists can compare equal.
 */
#include "platform/uikit/interface/NSAttributedString.h"

#include <QString>

namespace uikit {

NSAttributedString::NSAttributedString(std::string string, NSAttributes attributes) : m_string(std::move(string))
{
    // With nothing set, no run is added, so a plain string has an empty run list.
    const bool any = attributes.foregroundColor || attributes.font || attributes.underlineStyle != NSUnderlineStyle::none
        || attributes.underlineColor || attributes.link || attributes.paragraphStyle;
    if (any)
        addAttributes(attributes, {0, length()});
}

std::size_t NSAttributedString::length() const
{
    return static_cast<std::size_t>(QString::fromStdString(m_string).size());
}

void NSAttributedString::addAttributes(const NSAttributes& attributes, NSRange range)
{
    const std::size_t size = length();
    if (range.location >= size)
        return;
    // Clamping the length to size keeps location + length from overflowing. With size 10 and range
    // {8, 5}, end is min(10, 13) = 10, which stores {8, 2}.
    const std::size_t end = std::min(size, range.location + std::min(range.length, size));
    // Catches a zero-length range.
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
        // The merge goes field by field, so a later run overrides only the fields it sets.
        // Underline style none never clears an earlier underline.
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
        if (a.paragraphStyle)
            result.paragraphStyle = a.paragraphStyle;
    }
    return result;
}

NSRange NSAttributedString::rangeOfString(std::string_view needle) const
{
    const QString text = QString::fromStdString(m_string);
    const QString sought = QString::fromUtf8(needle.data(), static_cast<qsizetype>(needle.size()));
    if (sought.isEmpty())
        return {NSNotFound, 0};
    // The returned index and length are in UTF-16 units, the same units as the ranges.
    const qsizetype at = text.indexOf(sought, 0, Qt::CaseSensitive);
    if (at < 0)
        return {NSNotFound, 0};
    return {static_cast<std::size_t>(at), static_cast<std::size_t>(sought.size())};
}

bool NSAttributedString::operator==(const NSAttributedString& other) const
{
    if (m_string != other.m_string)
        return false;
    const std::size_t n = length();
    // The cost grows with the length times the number of runs.
    for (std::size_t i = 0; i < n; ++i)
        if (!(attributesAt(i) == other.attributesAt(i)))
            return false;
    return true;
}

} // namespace uikit
