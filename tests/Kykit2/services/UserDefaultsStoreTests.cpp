/*
 * Tests UserDefaultsStore and UserDefaultsRawStore, which bind a key, a default and a UserDefaults
 * suite and read or write the suite on every access. A store returns the stored value only when it
 * is of the store's own kind, otherwise its default, and reading never writes. A raw store maps
 * enum cases to raw values through a RawRepresentable specialization, either a case-name table or
 * a hand-written integer mapping. The tests share the standard domain, so they write or remove the
 * keys they read before checking.
 */
#include "Kykit2/services/UserDefaultsStore.h"

#include <gtest/gtest.h>

#include "Kykit2/services/TrackerName.h"

namespace kykit_test {

enum class Layout { pipSquare, pipRect, pipCircle, pipNone, sbs1_1, sbs2_1, sbs1_2 };
// The case-name table that RawCaseNames uses: each case stores as the text beside it, and only
// these exact texts read back as cases.
inline constexpr std::pair<Layout, std::string_view> kLayoutNames[] = {
    {Layout::pipSquare, "pipSquare"}, {Layout::pipRect, "pipRect"}, {Layout::pipCircle, "pipCircle"}, {Layout::pipNone, "pipNone"},
    {Layout::sbs1_1, "sbs1_1"},       {Layout::sbs2_1, "sbs2_1"},   {Layout::sbs1_2, "sbs1_2"},
};

// A raw value of integer kind, to show that raw stores are not tied to texts.
enum class Level { low = 1, high = 2 };

} // namespace kykit_test

// Mapping Layout through its name table makes layout stores write and read case names as text.
template <>
struct kykit::RawRepresentable<kykit_test::Layout> : kykit::RawCaseNames<kykit_test::Layout, kykit_test::kLayoutNames> {};

// Hand-written mapping: the raw value is the enum's integer, and init accepts only 1 and 2, so any
// other integer maps to no case.
template <>
struct kykit::RawRepresentable<kykit_test::Level> {
    using RawValue = int;
    static int rawValue(kykit_test::Level level) { return static_cast<int>(level); }
    static std::optional<kykit_test::Level> init(int raw)
    {
        if (raw == 1 || raw == 2)
            return static_cast<kykit_test::Level>(raw);
        return std::nullopt;
    }
};

namespace kykit {
namespace {

using foundation::Data;
using foundation::PropertyList;
using kykit_test::Layout;
using kykit_test::Level;

const UserDefaultsName kFlag("flag");
const UserDefaultsName kLayout("layoutMode");

class UserDefaultsStoreTests : public testing::Test {
protected:
    // The stores built in these tests read and write this same standard domain, so values planted
    // through it are what they see.
    std::shared_ptr<foundation::UserDefaults> m_defaults = foundation::UserDefaults::standard();
    // Writes a raw property list without going through a store, to plant a value of any kind under
    // a key.
    void store(const UserDefaultsName& key, std::optional<PropertyList> value) { m_defaults->set(key.rawValue, std::move(value)); }
};

TEST_F(UserDefaultsStoreTests, OnAFreshInstallationEveryStoreReadsItsDefaultAndReadingWritesNothing)
{
    // The standard domain outlives a test when the whole binary runs in one process: start from
    // nothing stored under these keys, as on a fresh installation.
    const char* const keys[] = {"flag", "text", "data", "lastTakenAssetData", "layoutMode"};
    for (const char* key : keys)
        m_defaults->removeObject(key);

    UserDefaultsStore<bool> flag{kFlag, true};
    UserDefaultsStore text{UserDefaultsName("text"), "default"};
    UserDefaultsStore<Data> data{UserDefaultsName("data"), Data{7}};
    UserDefaultsStore<std::optional<Data>> lastAsset{UserDefaultsName("lastTakenAssetData"), std::nullopt};
    UserDefaultsRawStore<Layout> layout{kLayout, Layout::pipSquare};

    EXPECT_TRUE(flag.wrappedValue());
    EXPECT_EQ(text.wrappedValue(), "default");
    EXPECT_EQ(data.wrappedValue(), Data{7});
    EXPECT_EQ(lastAsset.wrappedValue(), std::nullopt);
    EXPECT_EQ(layout.wrappedValue(), Layout::pipSquare);
    // Each store returned its default without writing it back, so every key is still absent.
    for (const char* key : keys)
        EXPECT_FALSE(m_defaults->object(key)) << key;
}

TEST_F(UserDefaultsStoreTests, StoresTakeOnlyAStoredValueOfTheirOwnKind)
{
    struct Case {
        const char* name;
        PropertyList stored;
        bool readWithDefaultFalse;
        bool readWithDefaultTrue;
    };
    // A bool store takes Booleans and numbers equal to 0 or 1. Any other number, any text and data
    // fall back to the store's default, which is why the two stores disagree on those rows.
    const Case boolCases[] = {
        {"Boolean true", true, true, true},
        {"Boolean false", false, false, false},
        {"number 1", 1, true, true},
        {"number 0", 0, false, false},
        {"real 1.0", 1.0, true, true},
        {"number 2: the default", 2, false, true},
        {"real 0.5: the default", 0.5, false, true},
        {"text true: the default", "true", false, true},
        {"text YES: the default", "YES", false, true},
        {"text 1: the default", "1", false, true},
        {"data: the default", Data{1}, false, true},
    };
    // Both stores share one key, so each planted value is read by both.
    UserDefaultsStore<bool> off{kFlag, false};
    UserDefaultsStore<bool> on{kFlag, true};
    for (const auto& c : boolCases) {
        SCOPED_TRACE(c.name);
        store(kFlag, c.stored);
        EXPECT_EQ(off.wrappedValue(), c.readWithDefaultFalse);
        EXPECT_EQ(on.wrappedValue(), c.readWithDefaultTrue);
    }

    // A text store ignores an integer but takes the empty text as a value.
    UserDefaultsStore<std::string> text{kFlag, "default"};
    store(kFlag, 42);
    EXPECT_EQ(text.wrappedValue(), "default");
    store(kFlag, "");
    EXPECT_EQ(text.wrappedValue(), "");

    UserDefaultsStore<Data> data{kFlag, Data{9}};
    store(kFlag, "text");
    EXPECT_EQ(data.wrappedValue(), Data{9});
    store(kFlag, Data{});
    EXPECT_EQ(data.wrappedValue(), Data{});

    UserDefaultsStore<std::int64_t> count{kFlag, -1};
    UserDefaultsStore<double> ratio{kFlag, -1.0};
    // 2.5 is not whole, so the int64 store keeps its default while the double store takes it; 3.0
    // is whole and reads as 3.
    store(kFlag, 2.5);
    EXPECT_EQ(count.wrappedValue(), -1);
    EXPECT_EQ(ratio.wrappedValue(), 2.5);
    store(kFlag, 3.0);
    EXPECT_EQ(count.wrappedValue(), 3);
    store(kFlag, std::numeric_limits<long long>::max());
    EXPECT_EQ(ratio.wrappedValue(), -1.0); // no double holds it exactly
    // A Boolean is no number to the int64 store, which returns its default.
    store(kFlag, true);
    EXPECT_EQ(count.wrappedValue(), -1);
}

TEST_F(UserDefaultsStoreTests, ARawStoreReadsOnlyTheExactNameOfACase)
{
    UserDefaultsRawStore<Layout> layout{kLayout, Layout::pipRect};
    struct Case {
        const char* name;
        PropertyList stored;
        Layout expected;
    };
    // Only the exact case name maps to a case. A change of letter case, a trailing space, the
    // empty text, a number or data all read the default.
    const Case cases[] = {
        {"case name", "sbs2_1", Layout::sbs2_1},
        {"empty text", "", Layout::pipRect},
        {"capitalised case name", "Sbs2_1", Layout::pipRect},
        {"name with a space", "sbs2_1 ", Layout::pipRect},
        {"number 3", 3, Layout::pipRect},
        {"data", Data{'s'}, Layout::pipRect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(kLayout, c.stored);
        EXPECT_EQ(layout.wrappedValue(), c.expected);
    }

    // Writing a case stores its name as text, and each case reads back as itself.
    layout.setWrappedValue(Layout::sbs1_2);
    EXPECT_EQ(m_defaults->object("layoutMode"), PropertyList("sbs1_2"));
    for (auto [value, name] : kykit_test::kLayoutNames) {
        layout.setWrappedValue(value);
        EXPECT_EQ(layout.wrappedValue(), value) << name;
    }

    // The Level store writes the integer 2 for high. The text 2 and the integer 3 both read as the
    // default low, since only the integers 1 and 2 map to a case.
    UserDefaultsRawStore<Level> level{UserDefaultsName("level"), Level::low};
    level.setWrappedValue(Level::high);
    EXPECT_EQ(m_defaults->object("level"), PropertyList(2));
    EXPECT_EQ(level.wrappedValue(), Level::high);
    m_defaults->set("level", "2");
    EXPECT_EQ(level.wrappedValue(), Level::low);
    m_defaults->set("level", 3);
    EXPECT_EQ(level.wrappedValue(), Level::low);
}

TEST_F(UserDefaultsStoreTests, WritingNoneToAnOptionalStoreRemovesTheEntry)
{
    UserDefaultsStore<std::optional<Data>> asset{UserDefaultsName("lastTakenAssetData"), std::nullopt};
    asset.setWrappedValue(Data{1, 2, 3});
    EXPECT_EQ(asset.wrappedValue(), (Data{1, 2, 3}));
    // Writing none to an optional store removes the entry rather than storing anything.
    asset.setWrappedValue(std::nullopt);
    EXPECT_FALSE(m_defaults->object("lastTakenAssetData"));
    EXPECT_EQ(asset.wrappedValue(), std::nullopt);

    // Present but of another kind: the default.
    UserDefaultsStore<std::optional<Data>> withDefault{UserDefaultsName("lastTakenAssetData"), Data{0}};
    m_defaults->set("lastTakenAssetData", "text");
    // A value of another kind yields the default Data{0}, yet an absent entry yields none, not the
    // default.
    EXPECT_EQ(withDefault.wrappedValue(), Data{0});
    m_defaults->removeObject("lastTakenAssetData");
    EXPECT_EQ(withDefault.wrappedValue(), std::nullopt);
}

TEST_F(UserDefaultsStoreTests, StoresKeepNoCopySoEveryWriterIsSeenAtTheNextRead)
{
    UserDefaultsStore<bool> first{kFlag, false};
    UserDefaultsStore<bool> second{kFlag, false};
    // A copy shares the key and the suite rather than a value, so it sees the write made through
    // first.
    auto copy = first;
    first.setWrappedValue(true);
    EXPECT_TRUE(second.wrappedValue());
    EXPECT_TRUE(copy.wrappedValue());

    m_defaults->set("flag", false); // a typed write elsewhere
    // Reads go to the suite each time, so a direct write through it is seen at once.
    EXPECT_FALSE(first.wrappedValue());

    // Another connection to the same file, as another program would have; each side's writes
    // reach the file when synchronized.
    ASSERT_TRUE(m_defaults->synchronize());
    auto other = foundation::UserDefaults::openForTesting(m_defaults->domain());
    other->set("flag", true);
    ASSERT_TRUE(other->synchronize());
    // The store sees the other connection's true once that side has synchronized, without
    // synchronizing again itself.
    EXPECT_TRUE(first.wrappedValue());

    // update reads the value, lets the closure change it and writes it back; after synchronizing,
    // the other connection reads the toggled false.
    first.update([](bool& value) { value = !value; });
    ASSERT_TRUE(m_defaults->synchronize());
    EXPECT_FALSE(other->object("flag")->boolean().value());
}

TEST_F(UserDefaultsStoreTests, FieldsCanBeChangedAndAnyKeyKindIsAccepted)
{
    // A tracker name is accepted as key, and the store writes under its persistent key.
    UserDefaultsStore<std::string> store{TrackerName("tier"), "green"};
    EXPECT_EQ(store.key().persistentKey(), "tracker-tier");
    store.setWrappedValue("gold");
    EXPECT_EQ(m_defaults->object("tracker-tier"), PropertyList("gold"));

    auto suite = foundation::UserDefaults::openForTesting("com.example.other-suite");
    // Suite, key and default can be changed in place, and the next access uses all three. The read
    // gives the new default because the new key is absent in the other suite, and the write lands
    // only in that suite.
    store.setUserDefaults(suite);
    store.setKey(UserDefaultsName("other"));
    store.setDefaultValue("bronze");
    EXPECT_EQ(store.wrappedValue(), "bronze");
    store.setWrappedValue("silver");
    EXPECT_EQ(suite->object("other"), PropertyList("silver"));
    EXPECT_FALSE(m_defaults->object("other"));
}

} // namespace
} // namespace kykit
