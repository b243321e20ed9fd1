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

#include <expected>
#include <filesystem>
#include <optional>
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

// Reads and parses a JSON file; a missing or unreadable file gives an NSError naming it.
std::expected<nlohmann::json, NSError> readJSONFile(const std::filesystem::path& path);

} // namespace foundation
