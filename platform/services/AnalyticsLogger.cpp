/*
 * Builds one JSON line per call and hands it to a JSONLinesWriter that exists only when collection
 * is enabled; with a null writer every call returns at once. Lines are ordered_json, so keys keep
 * insertion order: type, name, then parameters or value, then time.
 */
#include "platform/services/AnalyticsLogger.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Date.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/detail/JSONLinesWriter.h"

namespace services {

namespace {

constexpr const char* kLogCategory = "Analytics";

// Booleans, numbers and texts pass through jsonFromPropertyList and stay JSON values of their
// kind; any other value becomes a JSON string of its text form.
nlohmann::ordered_json parameterValue(const foundation::PropertyList& value)
{
    if (value.isBoolean() || value.isNumber() || value.isText())
        return nlohmann::ordered_json(foundation::jsonFromPropertyList(value));
    return foundation::textForm(value);
}

} // namespace

// m_writer is built from m_file, which works because m_file is declared first and so initialised
// first.
AnalyticsLogger::AnalyticsLogger(std::filesystem::path file, AnalyticsCollection collection)
    : m_file(std::move(file))
    , m_writer(collection == AnalyticsCollection::enabled ? std::make_unique<detail::JSONLinesWriter>(m_file, kLogCategory) : nullptr)
{
}

// Defined here, where JSONLinesWriter is complete, because the unique_ptr's deleter needs its full
// type.
AnalyticsLogger::~AnalyticsLogger() = default;

std::shared_ptr<foundation::DispatchQueue> AnalyticsLogger::queue() const
{
    return m_writer ? m_writer->queue() : nullptr;
}

void AnalyticsLogger::logEvent(const std::string& name, const std::optional<foundation::Dictionary>& parameters)
{
    if (!m_writer)
        return;
    if (name.empty()) {
        foundation::writeLog(foundation::OSLog("", kLogCategory), foundation::OSLogType::error, "An event without a name was dropped.");
        return;
    }
    nlohmann::ordered_json line = {{"type", "event"}, {"name", name}};
    // A present but empty dictionary still writes "parameters": {}; only a missing one leaves the
    // key out.
    if (parameters) {
        nlohmann::ordered_json values = nlohmann::ordered_json::object();
        for (const auto& [key, value] : *parameters)
            values[key] = parameterValue(value);
        line["parameters"] = std::move(values);
    }
    line["time"] = foundation::Date::now().timeIntervalSince1970;
    m_writer->append(line);
}

void AnalyticsLogger::setUserProperty(const std::optional<std::string>& value, const std::string& name)
{
    if (!m_writer)
        return;
    nlohmann::ordered_json line = {{"type", "userProperty"}, {"name", name}};
    line["value"] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    line["time"] = foundation::Date::now().timeIntervalSince1970;
    m_writer->append(line);
}

} // namespace services
