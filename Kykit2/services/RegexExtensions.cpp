/*
 * Compiles the pattern on every call and turns its matches into lists of capture-group texts. Both
 * search functions pass each match to captureGroups. It collects the ranges of groups 1 onward and
 * cuts them out of the searched text in one call.
 */
#include "Kykit2/services/RegexExtensions.h"

namespace kykit {

std::vector<std::vector<std::string>> regexCaptureGroups(std::string_view text, std::string_view pattern)
{
    auto expression = foundation::NSRegularExpression::create(pattern);
    if (!expression)
        return {{}};
    std::vector<std::vector<std::string>> groups;
    for (const auto& match : expression->matches(text))
        groups.push_back(captureGroups(match, text));
    return groups;
}

std::vector<std::string> firstRegexCaptureGroups(std::string_view text, std::string_view pattern)
{
    auto expression = foundation::NSRegularExpression::create(pattern);
    if (!expression)
        return {};
    auto match = expression->firstMatch(text);
    if (!match)
        return {};
    return captureGroups(*match, text);
}

std::vector<std::string> captureGroups(const foundation::NSTextCheckingResult& match, std::string_view text)
{
    std::vector<foundation::NSRange> ranges;
    // Range 0 is the whole match, so the loop starts at 1; a pattern without groups leaves the
    // list empty.
    for (std::size_t group = 1; group < match.numberOfRanges(); ++group)
        ranges.push_back(match.rangeAt(group));
    std::vector<std::string> texts;
    texts.reserve(ranges.size());
    for (auto& part : foundation::substringsWithRanges(text, ranges))
        texts.push_back(part ? std::move(*part) : std::string());
    return texts;
}

} // namespace kykit
