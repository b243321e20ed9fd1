#pragma once
// Writes dates as text in a locale's own date and time styles, on ICU. A new formatter uses the
// current locale (ICU's default, which comes from LC_ALL, LC_MESSAGES or LANG) and the current
// time zone (TZ, else /etc/localtime), no date style and no time style; both styles none writes
// an empty text, as the platform does.
//
// Thread safety: ICU does not promise that one date-format object may format on several threads
// at once, so every call takes the formatter's own mutex; the ICU object is built (again) under
// that mutex on the first call after a change. A formatter that is set up once and then only
// read may therefore be shared freely. Not copyable (the platform's formatter is a reference
// type); movable, and a moved-from formatter may only be assigned to or destroyed.

#include <memory>
#include <string>

#include "platform/foundation/Date.h"

namespace foundation {

class DateFormatter {
public:
    enum class Style { none, shortStyle, mediumStyle, longStyle, fullStyle };

    DateFormatter();
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    Style dateStyle() const;
    void setDateStyle(Style style);
    Style timeStyle() const;
    void setTimeStyle(Style style);

    // An ICU or BCP 47 locale identifier ("en_US", "de-CH"); empty means the current locale.
    std::string localeIdentifier() const;
    void setLocaleIdentifier(std::string identifier);
    // An Olson time-zone identifier ("Europe/Zurich", "UTC"); empty means the current time zone.
    // An unknown identifier gives ICU's unknown zone, which behaves as UTC.
    std::string timeZoneIdentifier() const;
    void setTimeZoneIdentifier(std::string identifier);

    // The date in the formatter's styles, locale and time zone; empty when both styles are none
    // or ICU could not build a formatter for the settings.
    std::string stringFromDate(Date date) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace foundation
