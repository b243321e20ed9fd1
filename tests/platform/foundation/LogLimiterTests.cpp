/*
 * Checks the limiter's timing against a manual run loop. Each test makes a loop and a limiter on
 * the main queue, feeds notes while moving the loop's clock forward, then compares what came out.
 * The first test traces bursts through a write callback that stamps each text with the loop time
 * since the start. The second goes through the log path and checks that the captured records keep
 * their category and level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/LogLimiter.h"
#include "platform/foundation/ManualRunLoop.h"
#include "support/LogCapture.h"

using foundation::DispatchQueue;
using foundation::LogLimiter;

namespace {

struct Note {
    double at;
    std::string kind;
};
// One output: its time in seconds since the loop's start, rounded to the millisecond, and its
// text. The defaulted == lets whole vectors be compared.
struct Written {
    double at;
    std::string text;
    bool operator==(const Written&) const = default;
};
// Lets gtest print a Written in failure messages as "time s: text".
void PrintTo(const Written& written, std::ostream* out)
{
    *out << written.at << " s: " << written.text;
}

} // namespace

// Bursts of notes, on the manual clock, and what is written when: one note of a kind a second at
// most, then the latest of those held back with the count of the others.
TEST(LogLimiterTests, EachKindIsWrittenAtMostOnceASecondThenTheLatestWithTheCountOfTheOthers)
{
    const std::string more = " more like it in the last second)";
    struct Case {
        const char* name;
        std::vector<Note> notes; // each note's text is its kind and its number among all notes
        std::vector<Written> written;
    };
    // Worked flood case: notes come every 0.15 s. The first second holds notes 1 to 6 (0.15 to
    // 0.9), so a6 is told at 1 with 5 others. Notes 7 to 13 (1.05 to 1.95) are told as a13 with 6,
    // and notes 14 to 19 (2.1 to 2.85) as a19 with 5.
    const Case cases[] = {
        {"one", {{0, "a"}}, {{0, "a0"}}},
        {"two a second apart", {{0, "a"}, {1, "a"}}, {{0, "a0"}, {1, "a1"}}},
        {"two at once: the second after a second, alone", {{0, "a"}, {0, "a"}}, {{0, "a0"}, {1, "a1"}}},
        {"a burst", {{0, "a"}, {0, "a"}, {0.2, "a"}, {0.9, "a"}}, {{0, "a0"}, {1, "a3 (and 2" + more}}},
        {"after the told ones, the next second counts from the telling",
            {{0, "a"}, {0.5, "a"}, {1.2, "a"}, {2.1, "a"}, {3.5, "a"}},
            {{0, "a0"}, {1, "a1"}, {2, "a2"}, {3, "a3"}, {4, "a4"}}},
        {"a flood of one every 0.15 s", [] {
             std::vector<Note> notes;
             for (int i = 0; i < 20; ++i)
                 notes.push_back({i * 0.15, "a"});
             return notes;
         }(),
            {{0, "a0"}, {1, "a6 (and 5" + more}, {2, "a13 (and 6" + more}, {3, "a19 (and 5" + more}}},
        {"kinds apart", {{0, "a"}, {0, "b"}, {0.1, "a"}, {0.1, "b"}, {0.2, "b"}, {0.6, "c"}},
            {{0, "a0"}, {0, "b1"}, {0.6, "c5"}, {1, "a2"}, {1, "b4 (and 1" + more}}},
        {"quiet for long", {{0, "a"}, {0.5, "a"}, {0.7, "a"}, {60, "a"}}, {{0, "a0"}, {1, "a2 (and 1" + more}, {60, "a3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::ManualRunLoop loop;
        const double start = loop.now();
        double at = 0;
        auto limiter = LogLimiter::make(DispatchQueue::main());
        std::vector<Written> written;
        const auto write = [&](const std::string& text) {
            // Rounding to the millisecond keeps small floating-point error in the loop's time from
            // breaking the exact comparison with whole seconds.
            written.push_back({std::round((loop.now() - start) * 1000) / 1000, text});
        };
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            // Moved by the notes' spacing, so that a note due at a whole second meets that second.
            loop.advance(c.notes[i].at - std::exchange(at, c.notes[i].at));
            limiter->note(c.notes[i].kind, c.notes[i].kind + std::to_string(i), write);
        }
        // Two more seconds let out any note still held; in every case a held note comes out within
        // a second of the last note.
        loop.advance(2);
        EXPECT_EQ(written, c.written);
    }
}

TEST(LogLimiterTests, ALogRecordKeepsItsCategoryAndLevel)
{
    foundation::ManualRunLoop loop;
    auto limiter = LogLimiter::make(DispatchQueue::main());
    auto capture = testing_support::LogCapture::install();
    const foundation::OSLog log("subsystem", "Category");
    for (int i = 0; i < 3; ++i)
        limiter->log("refused", log, foundation::OSLogType::error, "Refused " + std::to_string(i));
    loop.advance(1);
    capture->uninstall();
    const auto records = capture->records();
    // Three notes of one kind give two records: the first at once, then after the second's end the
    // third, with a count of one for the dropped middle note.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.category, "Category");
        EXPECT_EQ(record.type, foundation::OSLogType::error);
    }
    EXPECT_EQ(records[0].message, "Refused 0");
    EXPECT_EQ(records[1].message, "Refused 2 (and 1 more like it in the last second)");
}
