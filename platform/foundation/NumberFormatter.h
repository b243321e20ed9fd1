#pragma once
// Writes numbers as text in a locale's own form, on ICU's number formatter. A new formatter has
// the style none (no fraction digits, no grouping), the rounding mode half-even and the current
// locale (ICU's default, from LC_ALL, LC_MESSAGES or LANG). Choosing a style resets the fraction
// digits and the grouping to that style's own, as the platform does.
//
// Ties are decided on the shortest decimal form of the double: 2.675 is a tie here, while
// arithmetic on its binary value (267.49999…) is not.
//
// Thread safety: every call takes the formatter's own mutex, so a formatter set up once may be
// shared. Not copyable (the platform's formatter is a reference type); movable, and a moved-from
// formatter may only be assigned to or destroyed.

#include <memory>
#include <string>

namespace foundation {

class NumberFormatter {
public:
    enum class Style { none, decimal };
    // The platform's rounding modes: toward +∞, toward −∞, toward zero, away from zero, and to
    // nearest with ties to even, toward zero or away from zero.
    enum class RoundingMode { ceiling, floor, down, up, halfEven, halfDown, halfUp };

    NumberFormatter();
    ~NumberFormatter();
    NumberFormatter(NumberFormatter&&) noexcept;
    NumberFormatter& operator=(NumberFormatter&&) noexcept;
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    // none: 0 fraction digits, no grouping; decimal: 0 to 3 fraction digits, grouping.
    void setNumberStyle(Style style);

    RoundingMode roundingMode() const;
    void setRoundingMode(RoundingMode mode);

    int minimumFractionDigits() const;
    void setMinimumFractionDigits(int digits);
    int maximumFractionDigits() const;
    void setMaximumFractionDigits(int digits);

    void setUsesGroupingSeparator(bool uses);

    // An ICU or BCP 47 locale identifier; empty means the current locale.
    std::string localeIdentifier() const;
    void setLocaleIdentifier(std::string identifier);

    // The number as text; empty only if ICU fails.
    std::string stringFromNumber(double value) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace foundation
