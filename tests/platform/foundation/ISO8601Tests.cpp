#include <gtest/gtest.h>

#include <optional>

#include "platform/foundation/ISO8601.h"

using foundation::dateFromISO8601;

// 2026-12-12 13:03:22 UTC.
constexpr double kInstant = 1'797'080'602;

TEST(ISO8601Tests, InternetDateTimesWithTheirOffsetsAreOneInstantAndNothingElseIsADate)
{
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"2026-12-12T14:03:22+0100", kInstant},
        {"2026-12-12T14:03:22+01:00", kInstant},
        {"2026-12-12T13:03:22Z", kInstant},
        {"2026-12-12T07:33:22-0530", kInstant},
        {"2026-12-12T13:03:22.250Z", kInstant + 0.25},
        {"2026-12-12T14:03:22.5+01:00", kInstant + 0.5},
        {"2026-12-12T13:03:22.Z", std::nullopt},
        {"2026-12-12T13:03:22", std::nullopt},
        {"2026-12-12 13:03:22Z", std::nullopt},
        {"2026-13-12T13:03:22Z", std::nullopt},
        {"2026-02-31T13:03:22Z", std::nullopt},
        {"2026-12-12T14:03:22+0100 and more", std::nullopt},
        {"2026-12-12T14:03:22*0100", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = dateFromISO8601(c.text);
        ASSERT_EQ(date.has_value(), c.seconds.has_value());
        if (date) {
            EXPECT_DOUBLE_EQ(date->timeIntervalSince1970, *c.seconds);
        }
    }
}
