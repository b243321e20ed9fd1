#pragma once
// The analytics event logger of the backend services: events with their parameters and user
// properties, kept as JSON lines in a file of the services' state folder, oldest first:
//     {"type":"event","name":"recordVideo_End","parameters":{"duration":12.5,"layout":"pip"},"time":1797120000.25}
//     {"type":"userProperty","name":"deviceModelCode","value":"x86_64","time":1797120000.5}
// "time" is the wall-clock time of the call in seconds since 1970; "parameters" is left out for an
// event without any, and a user property cleared with no value has "value": null. Texts, numbers
// and Booleans keep their JSON kind; any other parameter value is written as its text form.
//
// Callable from any thread (the tracker's queue, the main thread): the calls only hand a line to
// the writer's serial queue, in the order they are made, and never wait on the disk. A failed
// write is logged (category "Analytics") and dropped. With collection switched off nothing is
// written at all. An event without a name is logged and dropped.
// The file is kept under 8 MiB: past that, its lines move to "<file>.1" (replacing the older ones).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"

namespace services {

namespace detail {
class JSONLinesWriter;
}

enum class AnalyticsCollection { enabled, disabled };

class AnalyticsLogger {
public:
    AnalyticsLogger(std::filesystem::path file, AnalyticsCollection collection);
    ~AnalyticsLogger();
    AnalyticsLogger(const AnalyticsLogger&) = delete;
    AnalyticsLogger& operator=(const AnalyticsLogger&) = delete;

    void logEvent(const std::string& name, const std::optional<foundation::Dictionary>& parameters);
    // Sets (or, with no value, clears) the user property `name`.
    void setUserProperty(const std::optional<std::string>& value, const std::string& name);

    bool isCollectionEnabled() const { return m_writer != nullptr; }
    const std::filesystem::path& file() const { return m_file; }
    // The queue the lines are written on, once collection is enabled (tests drain it); else null.
    std::shared_ptr<foundation::DispatchQueue> queue() const;

private:
    const std::filesystem::path m_file;
    const std::unique_ptr<detail::JSONLinesWriter> m_writer;
};

} // namespace services
