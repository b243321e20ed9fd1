#include "platform/foundation/NumberFormatter.h"

#include <algorithm>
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
    return UNUM_ROUND_HALFEVEN;
}

// ICU accepts at most 999 fraction digits.
constexpr int kMaxFractionDigits = 999;

} // namespace

struct NumberFormatter::Impl {
    mutable std::mutex mutex;
    Style style = Style::none;
    RoundingMode roundingMode = RoundingMode::halfEven;
    int minimumFractionDigits = 0;
    int maximumFractionDigits = 0;
    bool grouping = false;
    std::string localeIdentifier;
};

NumberFormatter::NumberFormatter() : m_impl(std::make_unique<Impl>()) {}
NumberFormatter::~NumberFormatter() = default;
NumberFormatter::NumberFormatter(NumberFormatter&&) noexcept = default;
NumberFormatter& NumberFormatter::operator=(NumberFormatter&&) noexcept = default;

void NumberFormatter::setNumberStyle(Style style)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->style = style;
    m_impl->minimumFractionDigits = 0;
    m_impl->maximumFractionDigits = style == Style::decimal ? 3 : 0;
    m_impl->grouping = style == Style::decimal;
}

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

int NumberFormatter::minimumFractionDigits() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->minimumFractionDigits;
}

void NumberFormatter::setMinimumFractionDigits(int digits)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->minimumFractionDigits = std::clamp(digits, 0, kMaxFractionDigits);
    // As on the platform, a minimum above the maximum raises the maximum.
    m_impl->maximumFractionDigits = std::max(m_impl->maximumFractionDigits, m_impl->minimumFractionDigits);
}

int NumberFormatter::maximumFractionDigits() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->maximumFractionDigits;
}

void NumberFormatter::setMaximumFractionDigits(int digits)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->maximumFractionDigits = std::clamp(digits, 0, kMaxFractionDigits);
    m_impl->minimumFractionDigits = std::min(m_impl->minimumFractionDigits, m_impl->maximumFractionDigits);
}

void NumberFormatter::setUsesGroupingSeparator(bool uses)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->grouping = uses;
}

std::string NumberFormatter::localeIdentifier() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->localeIdentifier;
}

void NumberFormatter::setLocaleIdentifier(std::string identifier)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->localeIdentifier = std::move(identifier);
}

std::string NumberFormatter::stringFromNumber(double value) const
{
    std::lock_guard lock(m_impl->mutex);
    using namespace icu::number;
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = icu::number::NumberFormatter::withLocale(detail::icuLocale(m_impl->localeIdentifier))
                         .roundingMode(icuMode(m_impl->roundingMode))
                         .precision(Precision::minMaxFraction(m_impl->minimumFractionDigits, m_impl->maximumFractionDigits))
                         .grouping(m_impl->grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status))
        return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace foundation
