#pragma once
// The name of a tracked event or property (`Tracker::Name`). A plain value: its text is kept
// unchanged, two names are equal when their texts are, and they hash by the text. Everything the
// tracker records for a name lives under the user-defaults key "tracker-" followed by the text
// (plus "-Duration" and "-LastOccurAt" variants). The predefined names are the library's own.

#include <functional>
#include <string>
#include <vector>

namespace kykit {

struct TrackerName {
    std::string rawValue;

    TrackerName() = default;
    explicit TrackerName(std::string raw) : rawValue(std::move(raw)) {}

    // "tracker-" followed by the raw text: the key of the name's count or property.
    std::string persistentKey() const { return "tracker-" + rawValue; }
    // The text form of a name is its raw text.
    const std::string& description() const { return rawValue; }

    bool operator==(const TrackerName&) const = default;
    auto operator<=>(const TrackerName&) const = default;

    // The library's own names, in declaration order.
    static const TrackerName& launch();
    static const TrackerName& session();
    static const TrackerName& firstUsedOn();
    static const TrackerName& versionsInstalled();
    static const TrackerName& currentVersionLaunch();
    static const TrackerName& currentVersionFirstUsedOn();
    static const TrackerName& tier();
    static const TrackerName& installed();
    static const TrackerName& uninstalled();
    static const TrackerName& deviceModelCode();
    static const TrackerName& significantEvent();
    static const TrackerName& rewardPoints();
    static const TrackerName& error();
    static const TrackerName& interstitialAdShown();
    static const TrackerName& adMessageShown();
    static const TrackerName& adMessageAction();

    // launch, session, firstUsedOn, significantEvent, error: the names the application's delegate
    // keeps to itself instead of forwarding to its analytics service.
    static const std::vector<TrackerName>& builtInNames();
    bool isBuiltIn() const;
};

} // namespace kykit

template <>
struct std::hash<kykit::TrackerName> {
    std::size_t operator()(const kykit::TrackerName& name) const noexcept
    {
        return std::hash<std::string>{}(name.rawValue);
    }
};
