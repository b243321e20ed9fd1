/*
 * Tests the JSON layer. It turns parsed JSON into property lists and back, turns syntax, depth and
 * file faults into errors, and rejects settings files that are not regular or are too large. It
 * also tests the JSONDecoder, which converts snake-case keys at any depth, applies the date and
 * data strategies, and reports each decoding fault by the member's path and a code. Payload and
 * Assembly supply decode functions that read members through a JSONReader; the reader keeps the
 * first fault, and r.result returns that fault in place of the built value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/foundation/JSON.h"
#include "platform/foundation/JSONDecoder.h"
#include "support/TempHome.h"

using foundation::Data;
using foundation::Date;
using foundation::JSONDecoder;
using foundation::NSError;
using foundation::PropertyList;

namespace {

// Copies the text's characters, with no terminator, so the decoder sees exactly the JSON text.
Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

struct Payload {
    std::string appName;
    std::int64_t count = 0;
    Date updated;
    Data blob;

    // Every member is read even after a fault; r.result then returns the first fault recorded, so
    // a document that is not an object, such as [1, 2], fails with the type code.
    static std::expected<Payload, NSError> decode(const foundation::JSONReader& r)
    {
        r.object();
        return r.result(Payload {r["appName"].value<std::string>(), r["count"].value<std::int64_t>(), r["updated"].value<Date>(),
            r["blob"].value<Data>()});
    }
};

// A list of named parts, each with an optional size: for the paths of nested faults.
struct Assembly {
    struct Part {
        std::string name;
        std::optional<double> size;
    };
    std::vector<Part> parts;

    // No r.object() is called on the root here, so for the document [] the first fault is that
    // "parts" is missing, not that the root is of the wrong kind.
    static std::expected<Assembly, NSError> decode(const foundation::JSONReader& r)
    {
        Assembly assembly;
        for (const auto& part : r["parts"].elements()) {
            // A part that is not an object has already been recorded as a fault by object();
            // skipping it avoids reading members from it, and that fault is still the one
            // reported.
            if (!part.object())
                continue;
            assembly.parts.push_back({part["name"].value<std::string>(), part["size"].optionalValue<double>()});
            // A custom check: fail on the member's reader records the message under that member's
            // path, such as parts[0].size, and later faults do not replace it.
            if (const auto size = assembly.parts.back().size; size && *size < 0)
                part["size"].fail("must not be negative");
        }
        return r.result(std::move(assembly));
    }
};

} // namespace

TEST(JSONTests, ConvertsToPropertyListsKeepingKinds)
{
    auto json = foundation::parseJSON(R"({"b": true, "i": 1, "r": 1.5, "big": 18446744073709551615, "t": "x",
        "n": null, "a": [1, null, "y"]})");
    ASSERT_TRUE(json);
    auto value = foundation::propertyListFromJSON(*json);
    ASSERT_TRUE(value && value->isDictionary());
    const auto& d = *value->dictionary();
    EXPECT_EQ(d.at("b").kind(), PropertyList::Kind::boolean);
    EXPECT_EQ(d.at("i").kind(), PropertyList::Kind::integer);
    EXPECT_EQ(d.at("r").kind(), PropertyList::Kind::real);
    // 18446744073709551615 is 2^64 - 1, which does not fit a signed 64-bit integer, so it is kept
    // as a real.
    EXPECT_EQ(d.at("big").kind(), PropertyList::Kind::real);
    // A null has no property-list form, so it is dropped: from the dictionary here, and from the
    // array below, which leaves [1, "y"] with two elements.
    EXPECT_FALSE(d.contains("n"));
    EXPECT_EQ(d.at("a").array()->size(), 2u);
    EXPECT_EQ(foundation::jsonFromPropertyList(d.at("a")), nlohmann::json({1, "y"}));
    // Data goes back to JSON as base64: the bytes 'h' and 'i' become "aGk=".
    EXPECT_EQ(foundation::jsonFromPropertyList(PropertyList(Data{'h', 'i'})), "aGk=");
}

TEST(JSONTests, SyntaxErrorsAreNSErrors)
{
    // Each text fails differently: empty input, an unclosed object, a trailing comma, a misspelled
    // literal and an unknown escape. All of them give the same error code.
    for (const char* text : {"", "{", "[1,]", "{\"a\": tru}", "\"\\x\""}) {
        auto json = foundation::parseJSON(text);
        ASSERT_FALSE(json) << text;
        EXPECT_EQ(json.error().code(), 3840);
    }
}

TEST(JSONTests, DeepNestingIsRefusedBeforeItIsWalked)
{
    // Far deeper than the limit; the depth is checked before the document is walked, so it fails
    // with the syntax code rather than recursing into 200000 levels.
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    auto json = foundation::parseJSON(deep);
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().code(), 3840);

    // Exactly the limit is accepted, so the limit counts the deepest bracket and is inclusive.
    std::string allowed = std::string(foundation::kMaximumJSONDepth, '[') + std::string(foundation::kMaximumJSONDepth, ']');
    EXPECT_TRUE(foundation::parseJSON(allowed));
    // Brackets inside strings, escaped quotes included, do not count.
    EXPECT_TRUE(foundation::parseJSON("[\"\\\"" + std::string(1000, '[') + "\"]"));
}

// Settings files and profiles come from outside: a link to a device, a pipe with no writer, a
// folder or an outsized file is refused at once, naming the file, instead of being read until the
// memory runs out or a writer appears.
TEST(JSONTests, OnlyRegularFilesOfBoundedSizeAreRead)
{
    namespace fs = std::filesystem;
    const fs::path dir = testing_support::makeTempDir("json");
    // Each of these is something a plain read would mishandle: a link to an endless device, a FIFO
    // with no writer, which would block, and a directory.
    fs::create_symlink("/dev/zero", dir / "zero.json");
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.json");
    testing_support::writeFile(dir / "big.json", "");
    // Truncate makes the file one byte over the limit without writing its contents, so the size
    // check must be made before any read.
    ASSERT_EQ(::truncate((dir / "big.json").c_str(), static_cast<off_t>(foundation::kMaximumSettingsFileSize + 1)), 0);
    // The largest file taken: a text of exactly the limit.
    testing_support::writeFile(dir / "limit.json", '"' + std::string(foundation::kMaximumSettingsFileSize - 2, 'x') + '"');

    struct Case {
        const char* name;
        long code;
        const char* reason;
    } cases[] = {
        {"zero.json", 256, "not a regular file"},
        {"pipe.json", 256, "not a regular file"},
        {"folder.json", 256, "not a regular file"},
        {"big.json", 263, "larger than"},
        {"missing.json", 260, "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error's description must carry both the file's name and the reason, checked below as
        // substrings.
        auto json = foundation::readJSONFile(dir / c.name);
        ASSERT_FALSE(json);
        EXPECT_EQ(json.error().code(), c.code);
        EXPECT_NE(json.error().localizedDescription().find(c.name), std::string::npos) << json.error().localizedDescription();
        EXPECT_NE(json.error().localizedDescription().find(c.reason), std::string::npos) << json.error().localizedDescription();
    }
    auto limit = foundation::readJSONFile(dir / "limit.json");
    ASSERT_TRUE(limit);
    // Two quotes plus limit - 2 characters is exactly the limit, so a file of the limit's size is
    // read, not refused.
    EXPECT_EQ(limit->get<std::string>().size(), foundation::kMaximumSettingsFileSize - 2);
}

TEST(JSONDecoderTests, SnakeCaseConversion)
{
    // The conversion lowercases an all-caps key and joins the words in camel case, keeping leading
    // and trailing underscores. For example, "_private_key_" gives "_privateKey_", and
    // "many__under" collapses its double underscore into "manyUnder". A key with no inner
    // underscore, "Plain" or "___", is left as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"app_name", "appName"}, {"APP_NAME", "appName"}, {"_private_key_", "_privateKey_"},
        {"many__under", "manyUnder"}, {"plain", "plain"}, {"Plain", "Plain"}, {"___", "___"}, {"", ""},
    };
    JSONDecoder decoder;
    decoder.keyDecodingStrategy = JSONDecoder::KeyDecodingStrategy::convertFromSnakeCase;
    for (auto [in, out] : cases) {
        // Keys at any depth are converted, in objects inside arrays too.
        const std::string text = std::string(R"({")") + in + R"(": [{")" + in + R"(": 1}]})";
        // The key appears both at the top and inside an object in an array, so the check fails
        // unless the conversion reaches every level.
        auto document = decoder.parse(bytes(text));
        ASSERT_TRUE(document) << in;
        EXPECT_EQ(*document, (nlohmann::json{{out, nlohmann::json::array({nlohmann::json{{out, 1}}})}})) << in;
    }
}

TEST(JSONDecoderTests, DecodesWithTheStrategies)
{
    JSONDecoder decoder;
    decoder.keyDecodingStrategy = JSONDecoder::KeyDecodingStrategy::convertFromSnakeCase;
    decoder.dataDecodingStrategy = JSONDecoder::DataDecodingStrategy::deferredToData;
    decoder.dateDecodingStrategy = JSONDecoder::DateDecodingStrategy::iso8601;
    // With convertFromSnakeCase, "app_name" fills appName; with deferredToData the blob is a byte
    // array, and 255 must stay one byte.
    auto payload = decoder.decode<Payload>(bytes(R"({"app_name": "Box", "count": 3, "updated": "2001-01-01T01:00:00+01:00", "blob": [1, 255]})"));
    ASSERT_TRUE(payload) << payload.error().localizedDescription();
    EXPECT_EQ(payload->appName, "Box");
    // 01:00 at +01:00 is midnight UTC, the instant that kReferenceDate1970 holds as seconds since
    // 1970.
    EXPECT_EQ(payload->updated.timeIntervalSince1970, Date::kReferenceDate1970);
    EXPECT_EQ(payload->blob, (Data{1, 255}));

    // With the default strategies, a date number counts seconds from that reference instant, so 10
    // gives kReferenceDate1970 + 10, and a string blob is base64.
    JSONDecoder plain; // default keys, base64, seconds since 2001
    payload = plain.decode<Payload>(bytes(R"({"appName": "Box", "count": 3, "updated": 10, "blob": "aGk="})"));
    ASSERT_TRUE(payload) << payload.error().localizedDescription();
    EXPECT_EQ(payload->updated.timeIntervalSince1970, Date::kReferenceDate1970 + 10);
    EXPECT_EQ(payload->blob, (Data{'h', 'i'}));

    plain.dateDecodingStrategy = JSONDecoder::DateDecodingStrategy::millisecondsSince1970;
    payload = plain.decode<Payload>(bytes(R"({"appName": "Box", "count": 3, "updated": 1500, "blob": ""})"));
    ASSERT_TRUE(payload);
    // millisecondsSince1970 divides by 1000: 1500 gives 1.5 seconds.
    EXPECT_EQ(payload->updated.timeIntervalSince1970, 1.5);
}

TEST(JSONDecoderTests, FaultsInThePayloadAreErrors)
{
    JSONDecoder decoder;
    struct Case {
        const char* json;
        long code;
    };
    // A missing key and a null share one code, and a value of the wrong kind has another. Wrong
    // kinds include 1.5 or 2^64 - 1 read as an int64 count, a non-date string, and base64 that is
    // too short or has padding in its middle. Input that is not valid JSON keeps the parser's
    // code.
    const Case cases[] = {
        {R"({"count": 3, "updated": 0, "blob": ""})", 4865},                       // missing key
        {R"({"appName": null, "count": 3, "updated": 0, "blob": ""})", 4865},      // null
        {R"({"appName": 1, "count": 3, "updated": 0, "blob": ""})", 4864},         // wrong type
        {R"({"appName": "x", "count": 1.5, "updated": 0, "blob": ""})", 4864},
        {R"({"appName": "x", "count": 18446744073709551615, "updated": 0, "blob": ""})", 4864},
        {R"({"appName": "x", "count": 3, "updated": "now", "blob": ""})", 4864},
        {R"({"appName": "x", "count": 3, "updated": 0, "blob": "a"})", 4864},      // bad base64
        {R"({"appName": "x", "count": 3, "updated": 0, "blob": "a=bc"})", 4864},
        {R"([1, 2])", 4864},
        {R"({"appName": )", 3840},
    };
    for (const Case& c : cases) {
        auto payload = decoder.decode<Payload>(bytes(c.json));
        ASSERT_FALSE(payload) << c.json;
        EXPECT_EQ(payload.error().code(), c.code) << c.json;
        EXPECT_EQ(payload.error().domain(), "NSCocoaErrorDomain");
    }

    decoder.dateDecodingStrategy = JSONDecoder::DateDecodingStrategy::iso8601;
    // Each is refused: the 30th of February, no offset, a space for the T, hour 25, and an offset
    // of one digit.
    for (const char* date : {"2024-02-30T00:00:00Z", "2024-01-01T00:00:00", "2024-01-01 00:00:00Z", "2024-01-01T25:00:00Z",
             "2024-01-01T00:00:00+1"}) {
        EXPECT_FALSE(decoder.date(nlohmann::json(date))) << date;
    }
    // A negative offset puts UTC later: midnight at -01:30 is 01:30 UTC on day two, 86400 + 5400
    // seconds.
    EXPECT_EQ(decoder.date(nlohmann::json("1970-01-02T00:00:00-01:30"))->timeIntervalSince1970, 86400 + 5400);
}

// The first fault names the member by its whole path, whatever comes after it; optional members
// may be missing or null, but not of another kind.
TEST(JSONDecoderTests, AFaultNamesTheMembersPath)
{
    // A null description marks the one case that decodes; there the code field is not read.
    struct Case {
        const char* json;
        const char* description; // none: decodes
        long code;
    } cases[] = {
        {R"({"parts": [{"name": "a"}, {"name": "b", "size": null}, {"name": "c", "size": 2}]})", nullptr, 0},
        {R"({"parts": [{"name": "a"}, {"size": 1}]})", "parts[1].name: is missing", 4865},
        {R"({"parts": [{"name": "a"}, {"name": "b", "size": "big"}, {"name": 3}]})", "parts[1].size: must be a number", 4864},
        {R"({"parts": [{"name": "a", "size": -1}]})", "parts[0].size: must not be negative", 4864},
        {R"({"parts": [{"name": "a"}, 7]})", "parts[1]: must be an object", 4864},
        {R"({"parts": {}})", "parts: must be an array", 4864},
        {R"([])", "parts: is missing", 4865},
    };
    // A fresh decoder with default strategies for each case, so no settings carry over from one
    // case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto assembly = JSONDecoder().decode<Assembly>(bytes(c.json));
        if (!c.description) {
            ASSERT_TRUE(assembly) << assembly.error().localizedDescription();
            EXPECT_EQ(assembly->parts.size(), 3u);
            EXPECT_EQ(assembly->parts[2].size, 2.0);
            continue;
        }
        ASSERT_FALSE(assembly);
        // The whole description is compared, so both the path and the message must match exactly.
        // When a case has several faults, only the first one is named.
        EXPECT_EQ(assembly.error().localizedDescription(), c.description);
        EXPECT_EQ(assembly.error().code(), c.code);
    }
}
