/*
 * Keeps a formatter's styles and locale behind one Impl guarded by one mutex, and builds the ICU
 * date-time formatter only when a date is first written after a setting changed. Each setter
 * stores its value and drops the built formatter under that mutex. stringFromDate returns empty
 * text for two none styles or a failed build; otherwise it formats the date as milliseconds and
 * returns UTF-8.
 */
#include "platform/foundation/DateFormatter.h"

#include <mutex>
#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include "platform/foundation/detail/IcuLocale.h"

namespace foundation {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style)
{
    switch (style) {
    case DateFormatter::Style::none:
        return icu::DateFormat::kNone;
    case DateFormatter::Style::shortStyle:
        return icu::DateFormat::kShort;
    case DateFormatter::Style::mediumStyle:
        return icu::DateFormat::kMedium;
    case DateFormatter::Style::longStyle:
        return icu::DateFormat::kLong;
    case DateFormatter::Style::fullStyle:
        return icu::DateFormat::kFull;
    }
    // Reached only for a value outside the five named cases, which is then treated as none.
    return icu::DateFormat::kNone;
}

} // namespace

struct DateFormatter::Impl {
    mutable std::mutex mutex;
    Style dateStyle = Style::none;
    Style timeStyle = Style::none;
    std::string localeIdentifier;
    // Built lazily from the settings above; reset by every change.
    mutable std::unique_ptr<icu::DateFormat> formatter;

    icu::DateFormat* built() const
    {
        if (formatter)
            return formatter.get();
        // ICU gives the new formatter a copy of the default time zone as it is now.
        formatter.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), detail::icuLocale(localeIdentifier)));
        return formatter.get();
    }
};

DateFormatter::DateFormatter() : m_impl(std::make_unique<Impl>()) {}
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

void DateFormatter::setDateStyle(Style style)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->dateStyle = style;
    m_impl->formatter.reset();
}

void DateFormatter::setTimeStyle(Style style)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->timeStyle = style;
    m_impl->formatter.reset();
}

void DateFormatter::setLocaleIdentifier(std::string identifier)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->localeIdentifier = std::move(identifier);
    m_impl->formatter.reset();
}

std::string DateFormatter::stringFromDate(Date date) const
{
    std::lock_guard lock(m_impl->mutex);
    // Checked before building, so two none styles never ask ICU for a formatter that has nothing
    // to write.
    if (m_impl->dateStyle == Style::none && m_impl->timeStyle == Style::none)
        return {};
    icu::DateFormat* formatter = m_impl->built();
    // createDateTimeInstance may return null for settings ICU cannot serve; formatter stays empty
    // then, so the next call tries to build again.
    if (!formatter)
        return {};
    icu::UnicodeString text;
    // UDate counts milliseconds since 1970, so seconds are scaled by 1000: a date of 1.5 s becomes
    // 1500 ms.
    formatter->format(static_cast<UDate>(date.timeIntervalSince1970 * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace foundation
