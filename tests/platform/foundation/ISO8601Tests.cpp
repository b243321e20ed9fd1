/*
 * Parses internet date-times with dateFromISO8601, both with fractional seconds allowed and with
 * them refused. Each text is checked against the instant it should give, or against no date at
 * all.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/foundation/ISO8601.h"

using foundation::dateFromISO8601;
using foundation::ISO8601Fractions;

// 2026-12-12 13:03:22 UTC.
constexpr double kInstant = 1'797'080'602;

TEST(ISO8601Tests, InternetDateTimesWithTheirOffsetsAreOneInstantAndNothingElseIsADate)
{
    // The two expectations differ only where a fraction is present: it is accepted by default and
    // refused in the strict mode, and a bare "." with no digits fails in both.
    struct Case {
        const char* text;
        std::optional<double> seconds;
        std::optional<double> withoutFractions; // when fractions are refused
    } cases[] = {
        {"2026-12-12T14:03:22+0100", kInstant, kInstant},
        {"2026-12-12T14:03:22+01:00", kInstant, kInstant},
        {"2026-12-12T13:03:22Z", kInstant, kInstant},
        {"2026-12-12T07:33:22-0530", kInstant, kInstant},
        {"2026-12-12T13:03:22.250Z", kInstant + 0.25, std::nullopt},
        {"2026-12-12T14:03:22.5+01:00", kInstant + 0.5, std::nullopt},
        {"2026-12-12T13:03:22.Z", std::nullopt, std::nullopt},
        {"2026-12-12T13:03:22", std::nullopt, std::nullopt},
        {"2026-12-12 13:03:22Z", std::nullopt, std::nullopt},
        {"2026-13-12T13:03:22Z", std::nullopt, std::nullopt},
        {"2026-02-31T13:03:22Z", std::nullopt, std::nullopt},
        {"2026-12-12T14:03:22+0100 and more", std::nullopt, std::nullopt},
        {"2026-12-12T14:03:22*0100", std::nullopt, std::nullopt},
        {"yesterday", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    // Every offset form names the same instant; for example, 14:03:22 at +01:00 is 13:03:22 UTC,
    // and 07:33:22 at -05:30 is also 13:03:22 UTC.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = dateFromISO8601(c.text);
        ASSERT_EQ(date.has_value(), c.seconds.has_value());
        if (date) {
            EXPECT_DOUBLE_EQ(date->timeIntervalSince1970, *c.seconds);
        }
        // The strict parse runs on every case, so a text the default parse refuses must be refused
        // here too.
        const auto strict = dateFromISO8601(c.text, ISO8601Fractions::refused);
        ASSERT_EQ(strict.has_value(), c.withoutFractions.has_value());
        if (strict) {
            EXPECT_DOUBLE_EQ(strict->timeIntervalSince1970, *c.withoutFractions);
        }
    }
}
