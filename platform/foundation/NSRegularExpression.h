#pragma once
// Regular expressions in ICU's dialect (the dialect the system's patterns are written in), with
// the platform's ranges: locations and lengths count UTF-16 code units of the searched text, so a
// character outside the Basic Multilingual Plane (an emoji) counts two. Texts come and go as
// UTF-8; a byte sequence that is not valid UTF-8 reads as U+FFFD, consistently in the search and
// in `substringsWithRanges`.
//
// A compiled expression is an immutable value that shares its ICU pattern: copies are cheap and
// every method may be called from any thread at once (each search uses its own ICU matcher).

#include <cstddef>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSError.h"

namespace foundation {

inline constexpr std::size_t NSNotFound = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

// A range of UTF-16 code units. A capture group that took no part in a match has location
// NSNotFound and length 0.
struct NSRange {
    std::size_t location = NSNotFound;
    std::size_t length = 0;

    bool operator==(const NSRange&) const = default;
};

// One match: range 0 is the whole match, range i the i-th capture group.
class NSTextCheckingResult {
public:
    explicit NSTextCheckingResult(std::vector<NSRange> ranges) : m_ranges(std::move(ranges)) {}

    NSRange range() const { return m_ranges.front(); }
    std::size_t numberOfRanges() const { return m_ranges.size(); }
    // Range `index`; {NSNotFound, 0} past the last.
    NSRange rangeAt(std::size_t index) const { return index < m_ranges.size() ? m_ranges[index] : NSRange{}; }

private:
    std::vector<NSRange> m_ranges;
};

class NSRegularExpression {
public:
    // The platform's option bits, combinable with `|`.
    enum Options : unsigned {
        caseInsensitive = 1u << 0,
        allowCommentsAndWhitespace = 1u << 1,
        ignoreMetacharacters = 1u << 2,
        dotMatchesLineSeparators = 1u << 3,
        anchorsMatchLines = 1u << 4,
        useUnixLineSeparators = 1u << 5,
        useUnicodeWordBoundaries = 1u << 6,
    };

    // Compiles the pattern; an ill-formed pattern gives an error in the domain
    // "NSCocoaErrorDomain", code 2048, naming the pattern and ICU's reason.
    static std::expected<NSRegularExpression, NSError> create(std::string_view pattern, unsigned options = 0);

    const std::string& pattern() const;

    // Every match in the range of `text` (by default the whole text), in order. An empty match
    // does not stop the search; the next search starts one character further on. A range that
    // reaches past the end of the text is cut at the end.
    std::vector<NSTextCheckingResult> matches(std::string_view text) const;
    std::vector<NSTextCheckingResult> matches(std::string_view text, NSRange range) const;
    std::optional<NSTextCheckingResult> firstMatch(std::string_view text) const;

private:
    struct Impl;
    explicit NSRegularExpression(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<const Impl> m_impl;
};

// The length of the text in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

// The parts of `text` in the UTF-16 ranges, as UTF-8, converting the text once; none for a range
// that is NSNotFound or does not lie within the text. A range that splits a surrogate pair gives
// U+FFFD for the lone half.
std::vector<std::optional<std::string>> substringsWithRanges(std::string_view text, const std::vector<NSRange>& ranges);

} // namespace foundation
