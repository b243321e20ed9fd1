#pragma once
// What the backend services are told at configuration: whether analytics events and crash reports
// are collected, and the names of their files in the services' state folder. They come from the
// service file that the program ships in its bundle, "BackendServices.json", one JSON object:
//     {"IsAnalyticsCollectionEnabled": true, "IsCrashCollectionEnabled": true,
//      "AnalyticsEventsFile": "analytics-events.jsonl", "CrashReportsFile": "crash-reports.jsonl",
//      "InstallationIDFile": "installation-id"}
// Every member is optional (a missing one keeps its default) and unknown members are ignored. The
// file is a resource shipped with the program, so it is read leniently: when it is missing or
// malformed (not JSON, not an object, a member of the wrong kind, a file name that is not one plain
// name) one line is logged (category "BackendServices") and the defaults apply as a whole, so the
// services still work. A plain value; the reading is a pure function.

#include <expected>
#include <string>
#include <string_view>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NSError.h"

namespace services {

struct BackendServicesOptions {
    static constexpr std::string_view kResourceName = "BackendServices";
    static constexpr std::string_view kResourceType = "json";

    bool isAnalyticsCollectionEnabled = true;
    bool isCrashCollectionEnabled = true;
    std::string analyticsEventsFile = "analytics-events.jsonl";
    std::string crashReportsFile = "crash-reports.jsonl";
    std::string installationIDFile = "installation-id";

    // The options a service file's text gives; the error names what is wrong with it.
    static std::expected<BackendServicesOptions, foundation::NSError> parse(std::string_view text);

    // The options of the bundle's service file; defaults (and one log line) when the file is
    // missing or malformed.
    static BackendServicesOptions fromBundle(const foundation::Bundle& bundle);

    bool operator==(const BackendServicesOptions&) const = default;
};

} // namespace services
