#pragma once
// What the phone would answer and a Linux machine cannot (authorisations, the system version, the
// screen scale, ...) comes from one place: `platform.json` in the standard preferences folder
// (Paths::preferencesFolder(Paths::kBundleIdentifier)), a JSON object read once, on first use.
// Each key can be overridden by the environment variable BIVISTA_<KEY>, the key upper-cased
// ("systemVersion" → BIVISTA_SYSTEMVERSION); tests use those. The environment is read on every
// call, the file once.
//
// Every key has a default, used when neither source holds a usable value. A malformed file, a file
// value of the wrong type or an environment value that does not parse is logged (category
// "Platform") and gives the default; nothing here stops the program.
//
// Adding a key is one line in the list below: `inline constexpr Setting<T> kName{"key", default};`
// with T one of bool, std::int64_t, double, std::string_view; the README's table lists them.
// Safe to call from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace foundation {

template <typename T>
struct Setting {
    std::string_view key;
    T defaultValue;
};

namespace platform_settings {
// The system version the platform reports (the phone's operating system version).
inline constexpr Setting<std::string_view> kSystemVersion{"systemVersion", "17.0"};
// The screen's scale factor (points to pixels).
inline constexpr Setting<double> kScreenScale{"screenScale", 3.0};
} // namespace platform_settings

class PlatformSettings {
public:
    static bool get(const Setting<bool>& setting);
    static std::int64_t get(const Setting<std::int64_t>& setting);
    static double get(const Setting<double>& setting);
    static std::string get(const Setting<std::string_view>& setting);

    // The raw value of a key: the environment variable parsed as JSON (a plain word that is not
    // JSON counts as text), else the file's value; none when neither has it. For structured
    // settings (a fixed location, a profile) that a typed getter cannot express.
    static std::optional<nlohmann::json> value(std::string_view key);

    // The environment variable that overrides a key.
    static std::string environmentVariable(std::string_view key);

    // Forgets the file read so far; the next call reads it again (tests only).
    static void reloadForTesting();
};

} // namespace foundation
