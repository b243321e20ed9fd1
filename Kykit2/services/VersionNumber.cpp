/*
 * Splits a version text at full stops and reads the first three pieces as major, minor and patch
 * with detail::decimalInteger. Only a bad major makes the whole parse fail.
 */
#include "Kykit2/services/VersionNumber.h"

#include <vector>

#include "Kykit2/services/detail/DecimalInteger.h"

namespace kykit {

namespace {

// Every piece between full stops, empty ones included.
std::vector<std::string_view> pieces(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('.', start);
        if (end == std::string_view::npos) {
            result.push_back(text.substr(start));
            return result;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::optional<VersionNumber> VersionNumber::fromString(std::string_view text)
{
    auto parts = pieces(text);
    // pieces always returns at least one piece (the whole text when it has no full stop), so
    // parts[0] exists even for an empty text.
    auto major = detail::decimalInteger(parts[0]);
    if (!major)
        return std::nullopt;
    VersionNumber version{*major, 0, 0};
    // "15..2" stops here at 15.0.0, because an empty minor ends the reading.
    if (parts.size() < 2 || parts[1].empty())
        return version;
    auto minor = detail::decimalInteger(parts[1]);
    if (!minor)
        return version;
    version.minor = *minor;
    if (parts.size() >= 3 && !parts[2].empty())
        version.patch = detail::decimalInteger(parts[2]).value_or(0);
    return version;
}

} // namespace kykit
