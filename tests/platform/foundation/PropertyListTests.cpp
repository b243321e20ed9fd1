/*
 * Tests PropertyList's kinds, its two text forms, and NSError's texts. describe prints the way the
 * platform's debug output does, while textForm is how a value reads inside a sentence, so the same
 * value can differ: a boolean is "1" or "0" in describe but "true" or "false" in textForm, and a
 * whole double is "3" in one and "5.0" in the other.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

using namespace foundation;

// Booleans and integers stay apart: they compare unequal, each accessor answers only for its own
// kind, and number() widens an integer but not a boolean.
TEST(PropertyListTests, BooleanIsNotTheIntegerOne)
{
    PropertyList b(true), i(1);
    EXPECT_NE(b, i);
    EXPECT_TRUE(b.isBoolean());
    EXPECT_FALSE(b.integer().has_value());
    EXPECT_FALSE(i.boolean().has_value());
    EXPECT_EQ(i.number(), 1.0);
    EXPECT_FALSE(b.number().has_value());
}

TEST(PropertyListTests, DescribesValuesAsThePlatformPrintsThem)
{
    // Date{-0.5} prints one second before the epoch, so fractions are floored rather than cut
    // toward zero; 0.1 shows in its shortest form.
    struct Case { PropertyList value; std::string text; } cases[] = {
        {PropertyList(42), "42"},
        {PropertyList(2.5), "2.5"},
        {PropertyList(3.0), "3"},
        {PropertyList(true), "1"},
        {PropertyList("abc"), "abc"},
        {PropertyList(Date{0}), "1970-01-01 00:00:00 +0000"},
        {PropertyList(Date{-0.5}), "1969-12-31 23:59:59 +0000"},
        {PropertyList(0.1), "0.1"},
        {PropertyList(Data{'a', 0xff}), "{length = 2, bytes = 0x61ff}"},
        {PropertyList(Array{PropertyList(1), PropertyList("x")}), "(\n    1,\n    x\n)"},
        {PropertyList(Dictionary{{"k", PropertyList(false)}}), "{\n    k = 0;\n}"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(c.value), c.text);
    }
}

TEST(PropertyListTests, TextFormIsHowAValueReadsInsideAText)
{
    // Strings are quoted and escaped only inside arrays and dictionaries, not at the top level; an
    // empty dictionary is "[:]".
    struct Case { PropertyList value; std::string text; } cases[] = {
        {PropertyList("gold"), "gold"},
        {PropertyList(7), "7"},
        {PropertyList(5.0), "5.0"},
        {PropertyList(93.5), "93.5"},
        {PropertyList(false), "false"},
        {PropertyList(Date{0}), "1970-01-01 00:00:00 +0000"},
        {PropertyList(Data{1, 2, 3}), "3 bytes"},
        {PropertyList(Array{"1.0", "1.1"}), "[\"1.0\", \"1.1\"]"},
        {PropertyList(Array{1, 2.5, true, Array{}}), "[1, 2.5, true, []]"},
        {PropertyList(Array{"say \"hi\"\n"}), "[\"say \\\"hi\\\"\\n\"]"},
        {PropertyList(Dictionary{}), "[:]"},
        {PropertyList(Dictionary{{"a", 1}, {"b", "x"}}), "[\"a\": 1, \"b\": \"x\"]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textForm(c.value), c.text) << describe(c.value);
}

TEST(NSErrorTests, LocalizedDescriptionFallsBackToTheGenericSentence)
{
    EXPECT_EQ(NSError::withDescription("", 0, "boom").localizedDescription(), "boom");
    // With no description the text is built from the domain and code: "Domain" with 7 gives
    // "(Domain error 7.)".
    EXPECT_EQ(NSError("Domain", 7).localizedDescription(), "The operation couldn\u2019t be completed. (Domain error 7.)");
}

TEST(NSErrorTests, DescriptionIsThePrintedForm)
{
    EXPECT_EQ(NSError::withDescription("Database", 2, "disk I/O error").description(),
        "Error Domain=Database Code=2 \"disk I/O error\" UserInfo={NSLocalizedDescription=disk I/O error}");
    // Without a description the quoted part reads "(null)", and UserInfo is left out when it is
    // empty.
    EXPECT_EQ(NSError("Domain", 7).description(), "Error Domain=Domain Code=7 \"(null)\"");
    EXPECT_EQ(NSError("D", 1, Dictionary{{"NSFilePath", PropertyList("/tmp/x")}}).description(),
        "Error Domain=D Code=1 \"(null)\" UserInfo={NSFilePath=/tmp/x}");
}
