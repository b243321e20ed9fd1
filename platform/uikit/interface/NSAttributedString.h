#pragma once
// Text with attributes over ranges: colour, font, underline and a link. Ranges count UTF-16 code
// units, as the platform's do (what a Swift `NSRange` of an `NSString` gives). A plain value.

#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/interface/UIFont.h"

namespace uikit {

struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const NSRange&) const = default;
};

enum class NSUnderlineStyle { none, single, thick, double_ };

struct NSAttributes {
    std::optional<UIColor> foregroundColor;
    std::optional<UIFont> font;
    NSUnderlineStyle underlineStyle = NSUnderlineStyle::none;
    std::optional<UIColor> underlineColor;
    std::optional<std::string> link;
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
    // Sets the given attributes over the range (later runs win where they overlap).
    void addAttributes(const NSAttributes& attributes, NSRange range);
    const std::vector<Run>& runs() const { return m_runs; }
    // The attributes in force at a UTF-16 index.
    NSAttributes attributesAt(std::size_t index) const;

private:
    std::string m_string;
    std::vector<Run> m_runs;
};

} // namespace uikit
