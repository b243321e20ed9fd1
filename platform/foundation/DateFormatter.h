#pragma once
// Writes dates as text in a locale's own date and time styles, on ICU. A new formatter uses the
// current locale (ICU's default, which comes from LC_ALL, LC_MESSAGES or LANG), no date style and
// no time style; both styles none writes an empty text, as the platform does. Dates are written in
// the current time zone (ICU's default, from TZ, else /etc/localtime) as it was when the formatter
// first wrote after its last change.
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

    void setDateStyle(Style style);
    void setTimeStyle(Style style);

    // An ICU or BCP 47 locale identifier ("en_US", "de-CH"); empty means the current locale.
    void setLocaleIdentifier(std::string identifier);

    // The date in the formatter's styles and locale; empty when both styles are none or ICU could
    // not build a formatter for the settings.
    std::string stringFromDate(Date date) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace foundation
