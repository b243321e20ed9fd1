/*
 * Tests the free read and write functions over a UserDefaults store. Each typed read converts
 * whatever kind is stored by fixed rules, and reads with a default use it only when the plain read
 * yields none. Writes keep each value's kind and remove the entry on none, and every key form
 * resolves through its persistent key. The last test checks that sharedUserDefaults hands eight
 * concurrent threads one and the same suite.
 */
#include "Kykit2/services/UserDefaultsAccess.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <unordered_set>

#include "Kykit2/services/TrackerName.h"
#include "platform/foundation/Paths.h"

namespace kykit {
namespace {

using foundation::Array;
using foundation::Data;
using foundation::Date;
using foundation::Dictionary;
using foundation::PropertyList;

class UserDefaultsAccessTests : public testing::Test {
protected:
    // A domain of this test's own: a whole test binary may run in one process, over one home.
    std::shared_ptr<foundation::UserDefaults> m_defaults = foundation::UserDefaults::openForTesting(
        std::string("com.example.access-tests.") + testing::UnitTest::GetInstance()->current_test_info()->name());
    foundation::UserDefaults& defaults() { return *m_defaults; }
    // Every check in these tests reads and writes this one entry, overwriting it each time.
    const UserDefaultsName key{"entry"};
};

TEST_F(UserDefaultsAccessTests, ReadsConvertEachKindByTheFixedRules)
{
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        std::optional<PropertyList> stored;
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
        std::optional<double> number;
        std::optional<bool> boolean;
    };
    // Texts come only from numbers and texts, with reals in shortest form such as 1e+300. Integers
    // truncate reals toward zero and saturate at the int64 limits. Texts parse after trimming
    // spaces and allow a sign and an exponent, but trailing letters, hex, inf or a lone dot read
    // 0. Booleans read true for nonzero numbers and, of the texts tried, only for YES and 1. Data,
    // dates, arrays and dictionaries read 0 and false but give no text.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"integer 42", 42, "42", 42, 42.0, true},
        {"integer 0", 0, "0", 0, 0.0, false},
        {"integer -7", -7, "-7", -7, -7.0, true},
        {"real 2.5", 2.5, "2.5", 2, 2.5, true},
        {"real -2.7", -2.7, "-2.7", -2, -2.7, true},
        {"real 0.0", 0.0, "0", 0, 0.0, false},
        {"real 1e300", 1e300, "1e+300", kMax, 1e300, true},
        {"real -1e300", -1e300, "-1e+300", kMin, -1e300, true},
        {"Boolean true", true, std::nullopt, 1, 1.0, true},
        {"Boolean false", false, std::nullopt, 0, 0.0, false},
        {"text YES", "YES", "YES", 0, 0.0, true},
        {"text 1", "1", "1", 1, 1.0, true},
        {"text yes", "yes", "yes", 0, 0.0, false},
        {"text true", "true", "true", 0, 0.0, false},
        {"text 0", "0", "0", 0, 0.0, false},
        {"text 12 with spaces", " 12 ", " 12 ", 12, 12.0, false},
        {"text 3.75", "3.75", "3.75", 3, 3.75, false},
        {"text -1.5e2", "-1.5e2", "-1.5e2", -150, -150.0, false},
        {"text +8", "+8", "+8", 8, 8.0, false},
        {"text int64 min exactly", "-9223372036854775808", "-9223372036854775808", kMin, -9223372036854775808.0, false},
        {"text 9007199254740993 exactly", "9007199254740993", "9007199254740993", 9007199254740993, 9007199254740992.0, false},
        {"text 1e400", "1e400", "1e400", kMax, std::numeric_limits<double>::infinity(), false},
        {"text 12abc", "12abc", "12abc", 0, 0.0, false},
        {"text inf", "inf", "inf", 0, 0.0, false},
        {"text 0x10", "0x10", "0x10", 0, 0.0, false},
        {"text .", ".", ".", 0, 0.0, false},
        {"empty text", "", "", 0, 0.0, false},
        {"data", Data{1}, std::nullopt, 0, 0.0, false},
        {"date", Date{5}, std::nullopt, 0, 0.0, false},
        {"array", Array{1}, std::nullopt, 0, 0.0, false},
        {"dictionary", Dictionary{{"a", 1}}, std::nullopt, 0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(defaults(), key, c.stored);
        EXPECT_EQ(string(defaults(), key), c.text);
        // The integer read keeps 9007199254740993 and the int64 minimum exact, so integer texts
        // are not parsed through a double.
        EXPECT_EQ(integer(defaults(), key), c.integer);
        // The double read rounds 9007199254740993 to the nearest double, 9007199254740992. It
        // turns 1e400 into infinity where the integer read saturates at the maximum.
        EXPECT_EQ(doubleValue(defaults(), key), c.number);
        // The float read is the double read narrowed, so each expectation follows from the number
        // column.
        EXPECT_EQ(floatValue(defaults(), key), c.number ? std::optional(static_cast<float>(*c.number)) : std::nullopt);
        EXPECT_EQ(boolValue(defaults(), key), c.boolean);
    }
}

TEST_F(UserDefaultsAccessTests, KindReadsAnswerOnlyTheirOwnKind)
{
    // The mixed array is accepted by array but later rejected by stringArray.
    const PropertyList samples[] = {true, 1, 1.5, "text", Data{1, 2}, Date{10}, Array{"a", "b"}, Array{"a", 1}, Dictionary{{"k", "v"}}};
    for (const auto& sample : samples) {
        SCOPED_TRACE(foundation::describe(sample));
        set(defaults(), key, sample);
        // object returns the stored value unchanged. Each kind read answers only when the sample
        // is of its own kind, with no conversion.
        EXPECT_EQ(object(defaults(), key), sample);
        EXPECT_EQ(data(defaults(), key).has_value(), sample.isData());
        EXPECT_EQ(date(defaults(), key), sample.date());
        EXPECT_EQ(array(defaults(), key).has_value(), sample.isArray());
        EXPECT_EQ(dictionary(defaults(), key).has_value(), sample.isDictionary());
    }
    set(defaults(), key, Array{"a", "b"});
    // stringArray needs every element to be text: an empty array gives an empty list, and a single
    // number among the elements gives none.
    EXPECT_EQ(stringArray(defaults(), key), (std::vector<std::string>{"a", "b"}));
    set(defaults(), key, Array{});
    EXPECT_EQ(stringArray(defaults(), key), std::vector<std::string>{});
    set(defaults(), key, Array{"a", 1});
    EXPECT_FALSE(stringArray(defaults(), key));
    set(defaults(), key, Data{1, 2});
    EXPECT_EQ(data(defaults(), key), (Data{1, 2}));
    set(defaults(), key, "text");
    EXPECT_FALSE(data(defaults(), key));
    // After removal every read, kind-specific or generic, gives none.
    removeObject(defaults(), key);
    EXPECT_FALSE(object(defaults(), key));
    EXPECT_FALSE(data(defaults(), key));
    EXPECT_FALSE(stringArray(defaults(), key));
}

TEST_F(UserDefaultsAccessTests, ReadsWithADefaultAnswerItOnlyWhenNothingIsStored)
{
    // Nothing is stored yet, so each read returns the default it was given.
    EXPECT_TRUE(boolValue(defaults(), key, true));
    EXPECT_EQ(string(defaults(), key, "fallback"), "fallback");
    EXPECT_EQ(integer(defaults(), key, 9), 9);
    EXPECT_EQ(doubleValue(defaults(), key, 0.5), 0.5);
    EXPECT_EQ(floatValue(defaults(), key, 0.25f), 0.25f);

    set(defaults(), key, false);
    // A stored false is an answer, so the default true is not used.
    EXPECT_FALSE(boolValue(defaults(), key, true));
    set(defaults(), key, Data{1});
    EXPECT_EQ(integer(defaults(), key, 9), 0);                 // present: the rule, not the default
    EXPECT_EQ(string(defaults(), key, "fallback"), "fallback"); // the text read itself is none
}

TEST_F(UserDefaultsAccessTests, WritesStoreEachValueWithItsOwnKind)
{
    set(defaults(), key, true);
    // A Boolean stays a Boolean rather than becoming the integer 1.
    EXPECT_EQ(object(defaults(), key), PropertyList(true));
    set(defaults(), key, std::int64_t{5});
    EXPECT_EQ(object(defaults(), key)->kind(), PropertyList::Kind::integer);
    set(defaults(), key, 0.5f);
    // A float is widened to a real; 0.5 is exact in both, so the stored value equals the real 0.5.
    EXPECT_EQ(object(defaults(), key), PropertyList(0.5));
    set(defaults(), key, "text");
    EXPECT_EQ(object(defaults(), key), PropertyList("text"));
    set(defaults(), key, Date{42});
    EXPECT_EQ(date(defaults(), key), Date{42});

    set(defaults(), key, std::optional<std::string>{});
    // Writing an empty optional removes the entry instead of storing anything, and std::nullopt
    // does the same to an entry just written.
    EXPECT_FALSE(object(defaults(), key));
    set(defaults(), key, "again");
    set(defaults(), key, std::nullopt);
    EXPECT_FALSE(object(defaults(), key));
}

TEST_F(UserDefaultsAccessTests, URLsReadBackAsWrittenAndTextsAsFileURLs)
{
    auto link = foundation::URL::parse("https://example.com/a?b=c#d");
    ASSERT_TRUE(link);
    struct Case {
        const char* name;
        std::function<void()> write;
        std::optional<std::string> read;
    };
    // Each case reads back by absoluteString. A file path with a space comes back escaped as %20,
    // and a plain text path reads as a file URL. Numbers, Booleans, data and absence give none,
    // even when the data bytes spell a scheme.
    const Case cases[] = {
        {"URL written", [&] { set(defaults(), key, link); }, "https://example.com/a?b=c#d"},
        {"file URL written", [&] { set(defaults(), key, std::optional(foundation::URL::fileURL("/tmp/a b"))); },
            "file:///tmp/a%20b"},
        {"text", [&] { set(defaults(), key, "/var/x"); }, "file:///var/x"},
        {"number", [&] { set(defaults(), key, std::int64_t{7}); }, std::nullopt},
        {"Boolean", [&] { set(defaults(), key, true); }, std::nullopt},
        {"data", [&] { set(defaults(), key, Data{'h', 't', 't', 'p'}); }, std::nullopt},
        {"absent", [&] { removeObject(defaults(), key); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        auto read = url(defaults(), key);
        EXPECT_EQ(read ? std::optional(read->absoluteString()) : std::nullopt, c.read);
    }

    // Writing none through the URL writer removes the entry, whatever it held.
    set(defaults(), key, link);
    set(defaults(), key, std::optional<foundation::URL>{});
    EXPECT_FALSE(object(defaults(), key));
}

TEST_F(UserDefaultsAccessTests, IncrementAndDecrementStoreARealFromTheNumberRead)
{
    // Increment reads the number by the double rule, adds, and stores a real: an absent entry
    // reads 0, so 0 + 2.5 = 2.5, and then 2.5 - 1 = 1.5.
    increment(defaults(), key, 2.5);
    EXPECT_EQ(object(defaults(), key), PropertyList(2.5));
    decrement(defaults(), key, 1);
    EXPECT_EQ(object(defaults(), key), PropertyList(1.5));

    set(defaults(), key, true);
    // true reads as 1.0, so one increment stores the real 2.0 in place of the Boolean.
    increment(defaults(), key, 1);
    EXPECT_EQ(object(defaults(), key), PropertyList(2.0));
    set(defaults(), key, "4");
    increment(defaults(), key, 1);
    EXPECT_EQ(object(defaults(), key), PropertyList(5.0));
    set(defaults(), key, "four");
    // Text that is no number reads 0, so decrementing by 1 stores -1.0.
    decrement(defaults(), key, 1);
    EXPECT_EQ(object(defaults(), key), PropertyList(-1.0));
}

TEST_F(UserDefaultsAccessTests, EveryKeyFormStoresUnderItsPersistentKey)
{
    // A tracker name stores under its persistent key, the name with a tracker- prefix, and never
    // under the bare name.
    TrackerName tracked("launch");
    set(defaults(), tracked, 3);
    EXPECT_EQ(defaults().object("tracker-launch"), PropertyList(3));
    EXPECT_EQ(integer(defaults(), tracked), 3);
    EXPECT_FALSE(defaults().object("launch"));

    set(defaults(), UserDefaultsName(""), "empty key");
    EXPECT_EQ(defaults().object(""), PropertyList("empty key"));
    // AnyPersistentKey carries the tracker name's persistent key, so reads through it find the
    // same entry.
    AnyPersistentKey any = tracked;
    EXPECT_EQ(any.persistentKey(), "tracker-launch");
    EXPECT_EQ(integer(defaults(), any), 3);
}

TEST(UserDefaultsNameTests, NamesAreTheirTextExactly)
{
    // Names compare and hash by their exact text, letter case included, so a set of the three
    // holds two. persistentKey returns rawValue as it stands and follows later changes to it.
    UserDefaultsName a("layoutMode"), b(std::string("layoutMode")), capital("LayoutMode");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<UserDefaultsName>{}(a), std::hash<UserDefaultsName>{}(b));
    EXPECT_NE(a, capital);
    std::unordered_set<UserDefaultsName> set{a, b, capital};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(a.persistentKey(), "layoutMode");
    EXPECT_EQ(UserDefaultsName::consentLastRequestedOn().rawValue, "consentLastRequestedOn");
    a.rawValue = "changed";
    EXPECT_EQ(a.persistentKey(), "changed");
}

TEST(SharedUserDefaultsTests, IsOneSuiteInTheMakersFolderCreatedOnceAcrossThreads)
{
    // Eight threads each store the pointer they get, and all must be one object, so the suite is
    // created once even when first used concurrently.
    std::vector<std::shared_ptr<foundation::UserDefaults>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = sharedUserDefaults(); });
    for (auto& t : threads)
        t.join();
    for (auto& s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(seen[0]->domain(), "group.com.vantrel.apps");
    // The suite's database lies in a folder named after its domain under the config home, and the
    // suite is not the standard defaults.
    EXPECT_EQ(seen[0]->databasePath().parent_path(), foundation::Paths::configHome() / "group.com.vantrel.apps");
    EXPECT_NE(seen[0], foundation::UserDefaults::standard());
}

} // namespace
} // namespace kykit
