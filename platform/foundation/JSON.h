#pragma once
// Plain JSON on nlohmann-json, and its conversion to and from property-list values. Information
// dictionaries, platform settings and downloaded payloads arrive as JSON; the rest of the system
// reads them as property lists, which keep Booleans, integers and reals apart.
//
// JSON → property list: true/false → Boolean; an integer that fits in 64 signed bits → integer;
// every other number → real; strings → text; arrays and objects → Array and Dictionary. JSON null
// has no property-list form: a null member or element is left out, and a null document gives none.
// Property list → JSON: data becomes a base64 string and a date its seconds since 1970, the only
// lossy cases. Pure functions, callable from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

std::optional<PropertyList> propertyListFromJSON(const nlohmann::json& json);
nlohmann::json jsonFromPropertyList(const PropertyList& value);

// Parses a JSON document; a syntax error, or arrays and objects nested deeper than
// kMaximumJSONDepth, gives an NSError (domain "NSCocoaErrorDomain", code 3840, the platform's code
// for unreadable JSON) whose description names the fault.
inline constexpr std::size_t kMaximumJSONDepth = 512;
std::expected<nlohmann::json, NSError> parseJSON(std::string_view text);

// Reads a whole settings or data file that comes from outside: only a regular file (after
// symbolic links) of at most `maximumSize` bytes is read, so a link to a device, a pipe or a huge
// file gives an error instead of a stall or an exhausted memory. The NSError (domain
// "NSCocoaErrorDomain") names the file: 260 missing, 257 not permitted, 256 not a regular file or
// unreadable, 263 too large.
inline constexpr std::uintmax_t kMaximumSettingsFileSize = 4 * 1024 * 1024;
std::expected<std::string, NSError> readSettingsFile(const std::filesystem::path& path,
    std::uintmax_t maximumSize = kMaximumSettingsFileSize);

// Reads (as readSettingsFile, at most kMaximumSettingsFileSize bytes) and parses a JSON file.
std::expected<nlohmann::json, NSError> readJSONFile(const std::filesystem::path& path);

} // namespace foundation
