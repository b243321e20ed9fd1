#pragma once
// One application of the maker's family (AppInfo) and the whole family list (AppList), as the
// library's "apps.json" resource holds them. Plain values, safe to copy across threads.
//
// Decoding is strict: every required key must be present and hold a text ("version" an integer,
// "apps" an array of objects); a missing key, a null or a value of another kind fails the whole
// list with one error that names the member's path ("apps[2].name: is missing"). Optional keys may be missing or null, but when present
// must have their kind. Keys not listed are ignored. Encoding writes every required field and an
// optional field only when present.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/NSError.h"

namespace foundation {
class JSONReader;
} // namespace foundation

namespace kykit {

struct AppInfo {
    std::string id;            // the family's identifier; the stored id lists hold these
    std::string appId;         // a second identifier that look-ups also match
    std::string oneCharId;     // the code of the application in the "installed" texts
    std::string appStoreId;    // the store's identifier
    std::optional<std::string> deeplink; // a URL the application opens: the installation test
    std::string name;
    std::string slogan;
    std::string iconURL;
    std::string bannerURL;
    std::optional<std::string> tint;       // a colour as hexadecimal text
    std::string website;
    std::optional<std::vector<std::string>> platform;
    std::optional<std::string> minimumOS;     // a version text
    std::optional<std::string> minimumModel;  // a machine identifier

    bool operator==(const AppInfo&) const = default;

    // The record the reader is on; its faults stay in the reader (named by their path, e.g.
    // "apps[2].name").
    static AppInfo read(const foundation::JSONReader& reader);
    nlohmann::json encode() const;
};

struct AppList {
    std::int64_t version = 0;
    std::vector<AppInfo> apps;

    bool operator==(const AppList&) const = default;

    static std::expected<AppList, foundation::NSError> decode(const nlohmann::json& json);
    // Parses and decodes a JSON document; a syntax error is a decoding failure too.
    static std::expected<AppList, foundation::NSError> decodeJSON(std::string_view data);
    nlohmann::json encode() const;
};

} // namespace kykit
