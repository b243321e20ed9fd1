/*
 * Answers configuration values from two maps guarded by one mutex. One map holds the registered
 * defaults; the other holds the active values, which each successful fetch replaces wholesale.
 * fetchAndActivate runs fetchNow on the client's serial queue. fetchNow finds the values file,
 * reads it and parses it, and swaps the active map only when all of it parses. It then posts the
 * completion to the main queue. configValue prefers an active value to a default.
 */
#include "platform/services/RemoteConfig.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/foundation/JSON.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/NoDestructor.h"

namespace services {

namespace {

// Codes in this domain: 1 for a file that is not an object, 2 for a member of another kind, 3 for
// a file that cannot be read.
constexpr const char* kErrorDomain = "RemoteConfigErrorDomain";

const foundation::OSLog& remoteConfigLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log("", "RemoteConfig");
    return *log;
}

// Skips leading white space, but the rest must be exactly one finite number. " 4.5" gives 4.5.
// "4.5 ", "+4", "nan" and "1e999" give nothing.
std::optional<double> numberFromText(const std::string& text)
{
    double v = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

// Tries the value as a number first, then as a Boolean, then as text. Anything else, or no value,
// reads as 0.
double RemoteConfigValue::numberValue() const
{
    if (!m_value)
        return 0;
    if (auto n = m_value->number())
        return *n;
    if (auto b = m_value->boolean())
        return *b ? 1 : 0;
    if (auto* t = m_value->text())
        return numberFromText(*t).value_or(0);
    return 0;
}

std::int64_t RemoteConfigValue::integerValue() const
{
    if (m_value) {
        // An integer is answered exactly, before any trip through double, where values beyond 2^53
        // lose digits.
        if (auto i = m_value->integer())
            return *i;
    }
    // Truncation: 2.9 gives 2, -2.9 gives -2, and "7.8" as text gives 7.
    double v = std::trunc(numberValue());
    // This double is 2^63, so the test catches every value too large for int64_t. Casting such a
    // value would be undefined.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

const std::shared_ptr<RemoteConfig>& RemoteConfig::remoteConfig()
{
    // Made on the first call, with no file of its own, so it follows the platform setting.
    static const foundation::NoDestructor<std::shared_ptr<RemoteConfig>> client(std::make_shared<RemoteConfig>());
    return *client;
}

RemoteConfig::RemoteConfig(std::optional<std::filesystem::path> file)
    : m_file(std::move(file)), m_queue(foundation::DispatchQueue::create("remote-config", foundation::QualityOfService::utility))
{
}

void RemoteConfig::setDefaults(std::map<std::string, foundation::PropertyList> defaults)
{
    std::lock_guard lock(m_mutex);
    m_defaults = std::move(defaults);
}

RemoteConfigValue RemoteConfig::configValue(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    // A key that is both active and a default answers the active value, marked remote.
    if (auto it = m_active.find(key); it != m_active.end())
        return {it->second, RemoteConfigSource::remote};
    if (auto it = m_defaults.find(key); it != m_defaults.end())
        return {it->second, RemoteConfigSource::default_};
    return {};
}

// The constructor's path wins over the setting. A relative setting such as "rc.json" becomes
// <preferences folder>/rc.json.
std::optional<std::filesystem::path> RemoteConfig::valuesFile() const
{
    if (m_file)
        return m_file;
    auto setting = foundation::PlatformSettings::get(remote_config_settings::kFile);
    if (setting.empty())
        return std::nullopt;
    std::filesystem::path path(setting);
    if (path.is_relative())
        path = foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier) / path;
    return path;
}

// Stops at the first member of a refused kind, so nothing of a bad file is kept.
std::expected<std::map<std::string, foundation::PropertyList>, foundation::NSError> RemoteConfig::parseValues(std::string_view text)
{
    auto json = foundation::parseJSON(text);
    if (!json)
        return std::unexpected(json.error());
    if (!json->is_object())
        return std::unexpected(foundation::NSError::withDescription(kErrorDomain, 1, "the file is not a JSON object"));
    std::map<std::string, foundation::PropertyList> values;
    for (auto& [key, value] : json->items()) {
        if (value.is_boolean())
            values.emplace(key, value.get<bool>());
        else if (value.is_string())
            values.emplace(key, value.get<std::string>());
        else if (value.is_number() && (value.is_number_float() || !value.is_number_unsigned() || value.get<std::uint64_t>() <= std::uint64_t(INT64_MAX)))
            values.emplace(key, value.is_number_float() ? foundation::PropertyList(value.get<double>()) : foundation::PropertyList(static_cast<long long>(value.get<std::int64_t>())));
        else
            return std::unexpected(foundation::NSError::withDescription(kErrorDomain, 2,
                "the value of \u201c" + key + "\u201d is not a number, a Boolean or a text"));
    }
    return values;
}

RemoteConfigFetchAndActivateStatus RemoteConfig::fetchNow(std::optional<foundation::NSError>& error)
{
    auto path = valuesFile();
    // With no file, the active values stay untouched and the fetch still reports success.
    if (!path)
        return RemoteConfigFetchAndActivateStatus::successUsingPreFetchedData;
    auto text = foundation::readSettingsFile(*path);
    std::expected<std::map<std::string, foundation::PropertyList>, foundation::NSError> values = text
        ? parseValues(*text)
        : std::unexpected(foundation::NSError::withDescription(kErrorDomain, 3,
              "the file cannot be read: " + text.error().localizedDescription()));
    if (!values) {
        error = values.error();
        foundation::writeLog(remoteConfigLog(), foundation::OSLogType::error,
            "Remote configuration file " + path->string() + " refused: " + values.error().localizedDescription()
                + "; the values in force stay");
        return RemoteConfigFetchAndActivateStatus::error;
    }
    // The lock is taken only for the swap: reading and parsing never block configValue or
    // setDefaults.
    std::lock_guard lock(m_mutex);
    m_active = std::move(*values);
    return RemoteConfigFetchAndActivateStatus::successFetchedFromRemote;
}

void RemoteConfig::fetchAndActivate(Completion completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        std::optional<foundation::NSError> error;
        auto status = fetchNow(error);
        if (completion)
            foundation::DispatchQueue::main()->async([completion, status, error] { completion(status, error); });
    });
}

} // namespace services
