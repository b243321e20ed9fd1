/*
 * Settings are looked up in a fixed order: the BIVISTA_<KEY> environment variable, then the JSON
 * object read from platform.json, then the setting's default. The file is parsed once into a
 * shared, immutable object kept in a State that lives for the whole process and is guarded by one
 * mutex. fileValues hands out a pointer to that object, so readers use it without holding the
 * lock, and reloadForTesting drops it so the next call reads the file again. Rejected values are
 * logged once per key through the same State.
 */
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/PlatformSettings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "platform/foundation/JSON.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextCase.h"

namespace foundation {

namespace {

// The log and the state are never destroyed: queues of the process's singletons (the photo
// library's, say) may still read a setting while the process runs its exit handlers.
const OSLog& platformLog()
{
    static const NoDestructor<OSLog> log("", "Platform");
    return *log;
}

// `file` stays null until the first read and after reloadForTesting. `reported` persists until
// reloadForTesting clears it.
struct State {
    std::mutex mutex;
    std::shared_ptr<const nlohmann::json> file;
    std::set<std::string> reported; // keys whose bad value was logged already
};

State& state()
{
    static NoDestructor<State> s;
    return *s;
}

// Logs a problem with one key once per process (getters may run per frame).
void reportOnce(std::string_view key, const std::string& message)
{
    {
        std::lock_guard lock(state().mutex);
        // The set is keyed by the key alone. If both the environment value and the file value of
        // one key are rejected, only the first message is logged.
        if (!state().reported.insert(std::string(key)).second)
            return;
    }
    // The log is written after the lock is released, so the sink is never called while this mutex
    // is held.
    writeLog(platformLog(), OSLogType::error, message);
}

std::shared_ptr<const nlohmann::json> fileValues()
{
    std::string problem;
    std::shared_ptr<const nlohmann::json> values;
    {
        std::lock_guard lock(state().mutex);
        // Each caller keeps its own pointer, so an object dropped by reloadForTesting stays alive
        // for anyone still reading it.
        if (state().file)
            return state().file;
        auto path = Paths::preferencesFolder(Paths::kBundleIdentifier) / "platform.json";
        auto object = nlohmann::json::object();
        std::error_code ec;
        // A missing file, or one whose existence cannot be checked (ec set), gives the empty
        // object and is not logged.
        if (std::filesystem::exists(path, ec)) {
            auto json = readJSONFile(path);
            if (!json)
                problem = "Unusable platform settings " + path.string() + ": " + json.error().localizedDescription() + " Using the defaults.";
            else if (!json->is_object())
                problem = "Malformed platform settings " + path.string() + ": not a JSON object; using the defaults";
            else
                object = std::move(*json);
        }
        // The empty-object fallback is cached as well, so a bad file is read and reported once per
        // load, not on every call.
        values = std::make_shared<const nlohmann::json>(std::move(object));
        state().file = values;
    }
    if (!problem.empty())
        writeLog(platformLog(), OSLogType::error, problem);
    return values;
}

std::optional<std::string> environmentOverride(std::string_view key)
{
    const char* v = std::getenv(PlatformSettings::environmentVariable(key).c_str());
    // An empty variable counts as unset.
    if (!v || !*v)
        return std::nullopt;
    return std::string(v);
}

const nlohmann::json* fileValue(const nlohmann::json& file, std::string_view key)
{
    auto it = file.find(std::string(key));
    return it == file.end() ? nullptr : &*it;
}

template <typename T>
std::optional<T> parseNumber(const std::string& text)
{
    T v{};
    // The whole text must be consumed, with no leading space or '+', so "12abc" and " 12" are
    // rejected. An out-of-range value such as "1e400" for a double fails with an error code.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // from_chars accepts "inf" and "nan"; this rejects them.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(v))
            return std::nullopt;
    return v;
}

// The shared shape of the typed getters: the environment's override when it parses, else the
// file's value when it has the right type, else the default; each rejection logged once.
template <typename T, typename FromText, typename FromJSON>
T lookUp(std::string_view key, T fallback, const char* typeName, FromText fromText, FromJSON fromJSON)
{
    // An environment value that fails to parse falls through to the file's value, not straight to
    // the default.
    if (auto text = environmentOverride(key)) {
        if (auto v = fromText(*text))
            return *v;
        reportOnce(key, PlatformSettings::environmentVariable(key) + " is not " + typeName + " (\u201c" + *text + "\u201d); ignoring it");
    }
    auto file = fileValues();
    if (auto* json = fileValue(*file, key)) {
        if (auto v = fromJSON(*json))
            return *v;
        reportOnce(key, "Platform setting \u201c" + std::string(key) + "\u201d is not " + typeName + "; using the default");
    }
    return fallback;
}

} // namespace

std::string PlatformSettings::environmentVariable(std::string_view key)
{
    std::string name = "BIVISTA_";
    // "screenScale" becomes BIVISTA_SCREENSCALE. Non-letters are kept unchanged.
    for (char c : key)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

bool PlatformSettings::get(const Setting<bool>& setting)
{
    return lookUp<bool>(setting.key, setting.defaultValue, "a Boolean",
        [](const std::string& text) -> std::optional<bool> {
            // The match ignores case, so "Yes" and "ON" are accepted, while "2" is rejected.
            auto t = foundation::asciiLowercased(text);
            if (t == "1" || t == "true" || t == "yes" || t == "on")
                return true;
            if (t == "0" || t == "false" || t == "no" || t == "off")
                return false;
            return std::nullopt;
        },
        [](const nlohmann::json& j) -> std::optional<bool> {
            return j.is_boolean() ? std::optional(j.get<bool>()) : std::nullopt;
        });
}

std::int64_t PlatformSettings::get(const Setting<std::int64_t>& setting)
{
    return lookUp<std::int64_t>(setting.key, setting.defaultValue, "an integer",
        [](const std::string& text) { return parseNumber<std::int64_t>(text); },
        [](const nlohmann::json& j) -> std::optional<std::int64_t> {
            // A JSON integer above INT64_MAX is stored as unsigned and is rejected rather than
            // wrapped. A float such as 3.0 is rejected because it is not an integer.
            if (j.is_number_integer() && !(j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
                return j.get<std::int64_t>();
            return std::nullopt;
        });
}

double PlatformSettings::get(const Setting<double>& setting)
{
    return lookUp<double>(setting.key, setting.defaultValue, "a number",
        [](const std::string& text) { return parseNumber<double>(text); },
        [](const nlohmann::json& j) -> std::optional<double> {
            // Integers count too: a file value of 3 gives 3.0.
            return j.is_number() ? std::optional(j.get<double>()) : std::nullopt;
        });
}

std::string PlatformSettings::get(const Setting<std::string_view>& setting)
{
    // Environment text is always accepted as a string, so only the file's value can be rejected
    // here.
    return lookUp<std::string>(setting.key, std::string(setting.defaultValue), "a text",
        [](const std::string& text) { return std::optional(text); },
        [](const nlohmann::json& j) -> std::optional<std::string> {
            return j.is_string() ? std::optional(j.get<std::string>()) : std::nullopt;
        });
}

std::optional<nlohmann::json> PlatformSettings::value(std::string_view key)
{
    if (auto text = environmentOverride(key)) {
        auto json = parseJSON(*text);
        // Text that is not valid JSON becomes a JSON string: BIVISTA_X=hello gives "hello", while
        // BIVISTA_X=42 gives the number 42. Nothing is logged here.
        return json ? *json : nlohmann::json(*text);
    }
    auto file = fileValues();
    if (auto* json = fileValue(*file, key))
        return *json;
    return std::nullopt;
}

void PlatformSettings::reloadForTesting()
{
    std::lock_guard lock(state().mutex);
    // Holders of the old pointer keep their copy; only later calls see the reread file.
    state().file.reset();
    state().reported.clear();
}

} // namespace foundation
