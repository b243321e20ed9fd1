/*
 * Wraps ICU's regular-expression engine. The platform's option bits become ICU flags, UTF-8 text
 * becomes ICU's UTF-16 strings, and ICU's UTF-16 offsets come back as NSRanges. `create` compiles
 * the pattern once into an Impl that every copy shares. Each search builds a fresh matcher over
 * its own converted copy of the text and collects one NSTextCheckingResult per find.
 * `substringsWithRanges` converts text the same way, so the ranges a search returns index the same
 * code units.
 */
#include "platform/foundation/NSRegularExpression.h"

#include <algorithm>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace foundation {

namespace {

// Each of the seven named options sets exactly one ICU flag; any other bit in `options` sets
// nothing.
uint32_t icuFlags(unsigned options)
{
    uint32_t flags = 0;
    if (options & NSRegularExpression::caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & NSRegularExpression::allowCommentsAndWhitespace)
        flags |= UREGEX_COMMENTS;
    if (options & NSRegularExpression::ignoreMetacharacters)
        flags |= UREGEX_LITERAL;
    if (options & NSRegularExpression::dotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (options & NSRegularExpression::anchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    if (options & NSRegularExpression::useUnixLineSeparators)
        flags |= UREGEX_UNIX_LINES;
    if (options & NSRegularExpression::useUnicodeWordBoundaries)
        flags |= UREGEX_UWORD;
    return flags;
}

icu::UnicodeString utf16(std::string_view text)
{
    // ICU's StringPiece takes its length as int32_t, hence the narrowing.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

NSRange rangeOf(int32_t start, int32_t end)
{
    // ICU reports -1 for a group that took no part in the match, which becomes {NSNotFound, 0};
    // start 3 and end 7 give location 3, length 4.
    if (start < 0 || end < start)
        return NSRange{};
    return NSRange{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

// The ranges of the matcher's current match: the whole match, then every group.
NSTextCheckingResult currentResult(icu::RegexMatcher& matcher)
{
    // groupCount leaves out group 0, the whole match, hence the loop up to and including `groups`
    // and the reserve of one more.
    const int32_t groups = matcher.groupCount();
    std::vector<NSRange> ranges;
    ranges.reserve(static_cast<std::size_t>(groups) + 1);
    for (int32_t group = 0; group <= groups; ++group) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = matcher.start(group, status);
        const int32_t stop = matcher.end(group, status);
        // Each group gets a fresh status, so a failure on one group gives that group an empty
        // range without affecting the others or dropping the result.
        ranges.push_back(U_SUCCESS(status) ? rangeOf(start, stop) : NSRange{});
    }
    return NSTextCheckingResult(std::move(ranges));
}

} // namespace

struct NSRegularExpression::Impl {
    std::string pattern;
    // ICU's compiled patterns are safe to share between threads; matchers are not, so each
    // search makes its own.
    std::unique_ptr<icu::RegexPattern> compiled;
};

std::expected<NSRegularExpression, NSError> NSRegularExpression::create(std::string_view pattern, unsigned options)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(utf16(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled) {
        std::string message = "The value \u201C" + std::string(pattern) + "\u201D is invalid. (" + u_errorName(status);
        if (parseError.offset >= 0)
            message += " at offset " + std::to_string(parseError.offset);
        message += ")";
        return std::unexpected(NSError::withDescription("NSCocoaErrorDomain", 2048, message));
    }
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::string(pattern);
    impl->compiled = std::move(compiled);
    return NSRegularExpression(std::move(impl));
}

const std::string& NSRegularExpression::pattern() const
{
    return m_impl->pattern;
}

std::vector<NSTextCheckingResult> NSRegularExpression::matches(std::string_view text) const
{
    // {0, NSNotFound}, with the clamping below, covers the whole text whatever its length.
    return matches(text, NSRange{0, NSNotFound});
}

std::vector<NSTextCheckingResult> NSRegularExpression::matches(std::string_view text, NSRange range) const
{
    std::vector<NSTextCheckingResult> results;
    const icu::UnicodeString input = utf16(text);
    const auto length = static_cast<std::size_t>(input.length());
    // A location equal to the length is accepted, so an empty region at the very end can still be
    // searched.
    if (range.location == NSNotFound || range.location > length)
        return results;
    // The clamp subtracts instead of adding, so a huge length such as NSNotFound cannot overflow:
    // with 10 code units and range {4, NSNotFound}, end is 4 + min(NSNotFound, 6) = 10.
    const std::size_t end = range.location + std::min(range.length, length - range.location);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_impl->compiled->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return results;
    // The region limits find to [location, end).
    matcher->region(static_cast<int64_t>(range.location), static_cast<int64_t>(end), status);
    // The loop stops at the first find that matches nothing or reports an error; matches collected
    // before that are still returned.
    while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status))
        results.push_back(currentResult(*matcher));
    return results;
}

std::optional<NSTextCheckingResult> NSRegularExpression::firstMatch(std::string_view text) const
{
    const icu::UnicodeString input = utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_impl->compiled->matcher(input, status));
    // Searches the whole text. A matcher that cannot be built and an error during find both give
    // nullopt, the same as no match.
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    return currentResult(*matcher);
}

std::size_t utf16Length(std::string_view text)
{
    // The whole text is converted only to read its UTF-16 length.
    return static_cast<std::size_t>(utf16(text).length());
}

std::vector<std::optional<std::string>> substringsWithRanges(std::string_view text, const std::vector<NSRange>& ranges)
{
    std::vector<std::optional<std::string>> parts;
    parts.reserve(ranges.size());
    const icu::UnicodeString input = utf16(text);
    const auto length = static_cast<std::size_t>(input.length());
    for (const NSRange& range : ranges) {
        // The test subtracts so that location + length cannot overflow. With 5 code units, {3, 3}
        // is rejected because 3 > 5 − 3 = 2.
        if (range.location == NSNotFound || range.location > length || range.length > length - range.location) {
            parts.emplace_back(std::nullopt);
            continue;
        }
        std::string part;
        // tempSubString reads from the already converted buffer, so each part costs only its own
        // UTF-8 output.
        input.tempSubString(static_cast<int32_t>(range.location), static_cast<int32_t>(range.length)).toUTF8String(part);
        parts.emplace_back(std::move(part));
    }
    return parts;
}

} // namespace foundation
