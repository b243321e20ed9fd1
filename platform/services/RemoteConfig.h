#pragma once
// The remote-configuration client of the backend services: values by key, with defaults the
// application registers and values that a fetch brings in and activates. On this platform the
// "remote" values come from a local JSON file, never from the network: the platform setting
// "remoteConfigurationFile" names it (a path; a relative one is taken from the standard
// preferences folder, where platform.json lives). No setting, no file: every fetch finds nothing
// new and the defaults stay in force.
//
// The file is one JSON object whose members are numbers, Booleans or texts:
//     {"minimumPointsToPromptReview": 4}
// A file that cannot be read, is not JSON, is not an object or holds a member of another kind
// (null, an array, an object) is refused as a whole: the fetch reports an error, one error line
// is logged (category "RemoteConfig") and the values in force stay as they were.
//
// Fetches run in order on the client's own serial queue; their completions run on the main
// queue. Reads and default registration may come from any thread (a mutex guards the values).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/foundation/PropertyList.h"

namespace services {

namespace remote_config_settings {
inline constexpr foundation::Setting<std::string_view> kFile{"remoteConfigurationFile", ""};
} // namespace remote_config_settings

enum class RemoteConfigSource { remote, default_, static_ };

// One value as the client answers it: what is in force for a key and where it came from. A key
// with no value at all reads as the static value (0, false, the empty text).
class RemoteConfigValue {
public:
    RemoteConfigValue() = default;
    RemoteConfigValue(foundation::PropertyList value, RemoteConfigSource source) : m_value(std::move(value)), m_source(source) {}

    RemoteConfigSource source() const { return m_source; }
    // An integer as itself; else the value as a number (a Boolean as 1 or 0, a text that spells a
    // number as that number, 0 otherwise) truncated toward zero, saturating at the limits.
    std::int64_t integerValue() const;

private:
    double numberValue() const;

    std::optional<foundation::PropertyList> m_value;
    RemoteConfigSource m_source = RemoteConfigSource::static_;
};

enum class RemoteConfigFetchAndActivateStatus { successFetchedFromRemote, successUsingPreFetchedData, error };

class RemoteConfig {
public:
    using Completion = std::function<void(RemoteConfigFetchAndActivateStatus, std::optional<foundation::NSError>)>;

    // The process's client.
    static const std::shared_ptr<RemoteConfig>& remoteConfig();
    // A client of its own (tests); `file` replaces the platform setting when given.
    explicit RemoteConfig(std::optional<std::filesystem::path> file = std::nullopt);

    // Replaces the registered defaults.
    void setDefaults(std::map<std::string, foundation::PropertyList> defaults);
    // Reads the values file on the client's queue and activates what it holds; then calls the
    // completion, if any, on the main queue.
    void fetchAndActivate(Completion completion = nullptr);

    // The activated value, else the default, else the static value.
    RemoteConfigValue configValue(const std::string& key) const;

    // The queue the fetches run on (tests drain it).
    const std::shared_ptr<foundation::DispatchQueue>& queue() const { return m_queue; }

private:
    // Parses the text of a values file; the error says what is wrong with it.
    static std::expected<std::map<std::string, foundation::PropertyList>, foundation::NSError> parseValues(std::string_view text);
    std::optional<std::filesystem::path> valuesFile() const;
    RemoteConfigFetchAndActivateStatus fetchNow(std::optional<foundation::NSError>& error);

    const std::optional<std::filesystem::path> m_file;
    mutable std::mutex m_mutex;
    std::map<std::string, foundation::PropertyList> m_defaults;
    std::map<std::string, foundation::PropertyList> m_active;
    // Last, so that it is destroyed first: its destruction finishes the fetches already posted,
    // which still use the fields above.
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
};

} // namespace services
