/*
 * Formats doubles as whole numbers without grouping separators, using an ICU formatter built on
 * each call from the locale and rounding mode last set. The settings live in a heap Impl behind a
 * mutex, so setters and formatting may run on different threads. Moving a formatter moves only
 * that pointer.
 */
#include "platform/foundation/NumberFormatter.h"

#include <mutex>
#include <unicode/numberformatter.h>

#include "platform/foundation/detail/IcuLocale.h"

namespace foundation {

namespace {

UNumberFormatRoundingMode icuMode(NumberFormatter::RoundingMode mode)
{
    switch (mode) {
    case NumberFormatter::RoundingMode::ceiling:
        return UNUM_ROUND_CEILING;
    case NumberFormatter::RoundingMode::floor:
        return UNUM_ROUND_FLOOR;
    case NumberFormatter::RoundingMode::down:
        return UNUM_ROUND_DOWN;
    case NumberFormatter::RoundingMode::up:
        return UNUM_ROUND_UP;
    case NumberFormatter::RoundingMode::halfEven:
        return UNUM_ROUND_HALFEVEN;
    case NumberFormatter::RoundingMode::halfDown:
        return UNUM_ROUND_HALFDOWN;
    case NumberFormatter::RoundingMode::halfUp:
        return UNUM_ROUND_HALFUP;
    }
    // Reached only for a value outside the named modes, for example one cast from an integer. It
    // falls back to half-even, the same as Impl's default.
    return UNUM_ROUND_HALFEVEN;
}

} // namespace

struct NumberFormatter::Impl {
    // Mutable so that const methods such as stringFromNumber can lock it.
    mutable std::mutex mutex;
    RoundingMode roundingMode = RoundingMode::halfEven;
    // Empty until set, and passed as it is to detail::icuLocale.
    std::string localeIdentifier;
};

NumberFormatter::NumberFormatter() : m_impl(std::make_unique<Impl>()) {}
NumberFormatter::~NumberFormatter() = default;
NumberFormatter::NumberFormatter(NumberFormatter&&) noexcept = default;
NumberFormatter& NumberFormatter::operator=(NumberFormatter&&) noexcept = default;

NumberFormatter::RoundingMode NumberFormatter::roundingMode() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->roundingMode;
}

void NumberFormatter::setRoundingMode(RoundingMode mode)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->roundingMode = mode;
}

void NumberFormatter::setLocaleIdentifier(std::string identifier)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->localeIdentifier = std::move(identifier);
}

std::string NumberFormatter::stringFromNumber(double value) const
{
    // The lock is held through formatting, so a concurrent setter cannot change the locale or mode
    // halfway through.
    std::lock_guard lock(m_impl->mutex);
    using namespace icu::number;
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = icu::number::NumberFormatter::withLocale(detail::icuLocale(m_impl->localeIdentifier))
                         .roundingMode(icuMode(m_impl->roundingMode))
                         .precision(Precision::integer())
                         .grouping(UNUM_GROUPING_OFF);
    icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    // Any ICU error during formatting gives an empty string.
    if (U_FAILURE(status))
        return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace foundation
