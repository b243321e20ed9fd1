/*
 * Reads the service file's JSON into options. A missing member keeps its default, and a member of
 * the wrong kind fails the whole parse with a BackendServicesErrorDomain error, code 1. fromBundle
 * turns any failure into the defaults plus one log line.
 */
#include "platform/services/BackendServicesOptions.h"

#include <utility>

#include "platform/foundation/JSON.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/NoDestructor.h"

namespace services {

namespace {

constexpr const char* kErrorDomain = "BackendServicesErrorDomain";

std::unexpected<foundation::NSError> malformed(const std::string& message)
{
    return std::unexpected(foundation::NSError::withDescription(kErrorDomain, 1, message));
}

// A file name of the services' own folder: one component, never a way out of it.
bool isPlainFileName(const std::string& name)
{
    // Rejects an empty name, "." and "..", and anything containing a slash or NUL. For example,
    // "logs/a.jsonl" fails, while "..hidden" passes because it is one component.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

} // namespace

std::expected<BackendServicesOptions, foundation::NSError> BackendServicesOptions::parse(std::string_view text)
{
    auto json = foundation::parseJSON(text);
    // A JSON syntax error is passed on just as parseJSON gave it.
    if (!json)
        return std::unexpected(json.error());
    if (!json->is_object())
        return malformed("The service file is not a JSON object.");

    BackendServicesOptions options;
    // Each key is paired with the field it sets, so both flags go through the same check. Lookup
    // is by exact key, so case matters.
    const std::pair<const char*, bool*> flags[] = {
        {"IsAnalyticsCollectionEnabled", &options.isAnalyticsCollectionEnabled},
        {"IsCrashCollectionEnabled", &options.isCrashCollectionEnabled},
    };
    for (auto [key, field] : flags) {
        auto member = json->find(key);
        if (member == json->end())
            continue;
        if (!member->is_boolean())
            return malformed(std::string("The service file's \"") + key + "\" is not true or false.");
        *field = member->get<bool>();
    }
    const std::pair<const char*, std::string*> names[] = {
        {"AnalyticsEventsFile", &options.analyticsEventsFile},
        {"CrashReportsFile", &options.crashReportsFile},
        {"InstallationIDFile", &options.installationIDFile},
    };
    for (auto [key, field] : names) {
        auto member = json->find(key);
        if (member == json->end())
            continue;
        // The first bad member returns at once, so options that were only partly read never leave
        // this function.
        if (!member->is_string() || !isPlainFileName(member->get<std::string>()))
            return malformed(std::string("The service file's \"") + key + "\" is not a plain file name.");
        *field = member->get<std::string>();
    }
    return options;
}

BackendServicesOptions BackendServicesOptions::fromBundle(const foundation::Bundle& bundle)
{
    static const foundation::NoDestructor<foundation::OSLog> log("", "BackendServices");
    auto path = bundle.pathForResource(kResourceName, kResourceType);
    if (!path) {
        foundation::writeLog(*log, foundation::OSLogType::error,
            "No " + std::string(kResourceName) + "." + std::string(kResourceType) + " in the bundle; using the default options.");
        return {};
    }
    auto text = foundation::readSettingsFile(*path);
    // A read failure becomes the same unexpected type as a parse failure, so both are logged by
    // one path, with the file's path before the description.
    auto options = text ? parse(*text) : std::unexpected(text.error());
    if (!options) {
        foundation::writeLog(*log, foundation::OSLogType::error,
            path->string() + ": " + options.error().localizedDescription() + " Using the default options.");
        return {};
    }
    return *options;
}

} // namespace services
