#pragma once
// Text with attributes over ranges: colour, font, underline, a link and a paragraph style. Ranges
// count UTF-16 code units, as the platform's do (what a Swift `NSRange` of an `NSString` gives):
// a character outside the Basic Multilingual Plane (most emoji) counts two. A plain value, and
// mutable (the platform's mutable attributed string is this same type here).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/interface/UIFont.h"

namespace uikit {

// What the platform's searches give when they find nothing.
inline constexpr std::size_t NSNotFound = static_cast<std::size_t>(-1) >> 1;

struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const NSRange&) const = default;
    bool contains(std::size_t index) const { return location != NSNotFound && index >= location && index - location < length; }
};

enum class NSTextAlignment { left, center, right, natural, justified };

// How lines end when the text is wider than its box: the wrapping modes break between words (or
// anywhere); the others keep breaking between words and cut or clip only where lines run out.
enum class NSLineBreakMode { byWordWrapping, byCharWrapping, byClipping, byTruncatingHead, byTruncatingTail, byTruncatingMiddle };

struct NSParagraphStyle {
    NSTextAlignment alignment = NSTextAlignment::natural;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::byWordWrapping;
    bool operator==(const NSParagraphStyle&) const = default;
};

enum class NSUnderlineStyle { none, single, thick, double_ };

struct NSAttributes {
    std::optional<UIColor> foregroundColor;
    std::optional<UIFont> font;
    NSUnderlineStyle underlineStyle = NSUnderlineStyle::none;
    std::optional<UIColor> underlineColor;
    std::optional<std::string> link;
    std::optional<NSParagraphStyle> paragraphStyle;
    bool operator==(const NSAttributes&) const = default;
};

class NSAttributedString {
public:
    struct Run {
        NSRange range;
        NSAttributes attributes;
    };

    NSAttributedString() = default;
    explicit NSAttributedString(std::string string, NSAttributes attributes = {});

    const std::string& string() const { return m_string; }
    // The string's length in UTF-16 code units.
    std::size_t length() const;
    // Sets the given attributes over the range (later runs win where they overlap). The part of
    // the range past the end is ignored; a range that starts past it (NSNotFound) changes nothing.
    void addAttributes(const NSAttributes& attributes, NSRange range);
    const std::vector<Run>& runs() const { return m_runs; }
    // The attributes in force at a UTF-16 index.
    NSAttributes attributesAt(std::size_t index) const;
    // The first occurrence of `needle`, compared unit by unit in UTF-16; {NSNotFound, 0} when
    // there is none (or the needle is empty).
    NSRange rangeOfString(std::string_view needle) const;

    // Same text and the same attributes at every index, however the runs were added.
    bool operator==(const NSAttributedString& other) const;

private:
    std::string m_string;
    std::vector<Run> m_runs;
};

using NSMutableAttributedString = NSAttributedString;

} // namespace uikit
