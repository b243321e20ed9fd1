#pragma once
// Writes numbers as text in a locale's own form, on ICU's number formatter, in the platform's
// default style: rounded to a whole number by the formatter's rounding mode, without grouping. A
// new formatter has the rounding mode half-even and the current locale (ICU's default, from
// LC_ALL, LC_MESSAGES or LANG).
//
// Thread safety: every call takes the formatter's own mutex, so a formatter set up once may be
// shared. Not copyable (the platform's formatter is a reference type); movable, and a moved-from
// formatter may only be assigned to or destroyed.

#include <memory>
#include <string>

namespace foundation {

class NumberFormatter {
public:
    // The platform's rounding modes: toward +∞, toward −∞, toward zero, away from zero, and to
    // nearest with ties to even, toward zero or away from zero.
    enum class RoundingMode { ceiling, floor, down, up, halfEven, halfDown, halfUp };

    NumberFormatter();
    ~NumberFormatter();
    NumberFormatter(NumberFormatter&&) noexcept;
    NumberFormatter& operator=(NumberFormatter&&) noexcept;
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    RoundingMode roundingMode() const;
    void setRoundingMode(RoundingMode mode);

    // An ICU or BCP 47 locale identifier; empty means the current locale.
    void setLocaleIdentifier(std::string identifier);

    // The number as text; empty only if ICU fails.
    std::string stringFromNumber(double value) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace foundation
