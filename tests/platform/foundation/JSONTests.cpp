#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/foundation/JSON.h"
#include "platform/foundation/JSONReader.h"
#include "support/TempHome.h"

using foundation::Data;
using foundation::NSError;
using foundation::PropertyList;

namespace {

// The document parsed and decoded as T by a reader of it, as the app list and the device profiles
// are read; a syntax error is the parser's.
template <typename T>
std::expected<T, NSError> decoded(std::string_view text)
{
    auto document = foundation::parseJSON(text);
    if (!document)
        return std::unexpected(document.error());
    return T::decode(foundation::JSONReader(*document));
}

struct Payload {
    std::string appName;
    std::int64_t count = 0;
    bool shown = false;

    static std::expected<Payload, NSError> decode(const foundation::JSONReader& r)
    {
        r.object();
        return r.result(Payload {r["appName"].value<std::string>(), r["count"].value<std::int64_t>(), r["shown"].value<bool>()});
    }
};

// A list of named parts, each with an optional size: for the paths of nested faults.
struct Assembly {
    struct Part {
        std::string name;
        std::optional<double> size;
    };
    std::vector<Part> parts;

    static std::expected<Assembly, NSError> decode(const foundation::JSONReader& r)
    {
        Assembly assembly;
        for (const auto& part : r["parts"].elements()) {
            if (!part.object())
                continue;
            assembly.parts.push_back({part["name"].value<std::string>(), part["size"].optionalValue<double>()});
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
    EXPECT_EQ(d.at("big").kind(), PropertyList::Kind::real);
    EXPECT_FALSE(d.contains("n"));
    EXPECT_EQ(d.at("a").array()->size(), 2u);
    EXPECT_EQ(foundation::jsonFromPropertyList(d.at("a")), nlohmann::json({1, "y"}));
    EXPECT_EQ(foundation::jsonFromPropertyList(PropertyList(Data{'h', 'i'})), "aGk=");
}

TEST(JSONTests, SyntaxErrorsAreNSErrors)
{
    for (const char* text : {"", "{", "[1,]", "{\"a\": tru}", "\"\\x\""}) {
        auto json = foundation::parseJSON(text);
        ASSERT_FALSE(json) << text;
        EXPECT_EQ(json.error().code(), 3840);
    }
}

TEST(JSONTests, DeepNestingIsRefusedBeforeItIsWalked)
{
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    auto json = foundation::parseJSON(deep);
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().code(), 3840);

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
    fs::create_symlink("/dev/zero", dir / "zero.json");
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.json");
    testing_support::writeFile(dir / "big.json", "");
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
        auto json = foundation::readJSONFile(dir / c.name);
        ASSERT_FALSE(json);
        EXPECT_EQ(json.error().code(), c.code);
        EXPECT_NE(json.error().localizedDescription().find(c.name), std::string::npos) << json.error().localizedDescription();
        EXPECT_NE(json.error().localizedDescription().find(c.reason), std::string::npos) << json.error().localizedDescription();
    }
    auto limit = foundation::readJSONFile(dir / "limit.json");
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->get<std::string>().size(), foundation::kMaximumSettingsFileSize - 2);
}

TEST(JSONReaderTests, FaultsInThePayloadAreErrors)
{
    auto payload = decoded<Payload>(R"({"appName": "Box", "count": 3, "shown": true})");
    ASSERT_TRUE(payload) << payload.error().localizedDescription();
    EXPECT_EQ(payload->appName, "Box");
    EXPECT_EQ(payload->count, 3);
    EXPECT_TRUE(payload->shown);

    struct Case {
        const char* json;
        long code;
    };
    const Case cases[] = {
        {R"({"count": 3, "shown": true})", 4865},                     // missing key
        {R"({"appName": null, "count": 3, "shown": true})", 4865},    // null
        {R"({"appName": 1, "count": 3, "shown": true})", 4864},       // wrong type
        {R"({"appName": "x", "count": 1.5, "shown": true})", 4864},
        {R"({"appName": "x", "count": 18446744073709551615, "shown": true})", 4864},
        {R"({"appName": "x", "count": 3, "shown": 1})", 4864},
        {R"([1, 2])", 4864},
        {R"({"appName": )", 3840},
    };
    for (const Case& c : cases) {
        auto payload = decoded<Payload>(c.json);
        ASSERT_FALSE(payload) << c.json;
        EXPECT_EQ(payload.error().code(), c.code) << c.json;
        EXPECT_EQ(payload.error().domain(), "NSCocoaErrorDomain");
    }
}

// The first fault names the member by its whole path, whatever comes after it; optional members
// may be missing or null, but not of another kind.
TEST(JSONReaderTests, AFaultNamesTheMembersPath)
{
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto assembly = decoded<Assembly>(c.json);
        if (!c.description) {
            ASSERT_TRUE(assembly) << assembly.error().localizedDescription();
            EXPECT_EQ(assembly->parts.size(), 3u);
            EXPECT_EQ(assembly->parts[2].size, 2.0);
            continue;
        }
        ASSERT_FALSE(assembly);
        EXPECT_EQ(assembly.error().localizedDescription(), c.description);
        EXPECT_EQ(assembly.error().code(), c.code);
    }
}
