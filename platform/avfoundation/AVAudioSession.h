#pragma once
// The application's audio session, simulated from the device profile: its microphones are the
// inputs (a profile microphone marked "plugged": false starts unplugged); tests plug and unplug
// them. Category, mode, options and activation are kept and reported, and nothing else follows
// from them on Linux.
//
// Route: the preferred input when it is available; otherwise the input plugged most recently
// (an external microphone that is plugged in takes over, as a headset does on the phone); otherwise
// the first available input in profile order. Route changes are posted on the default notification
// centre as AVAudioSessionRouteChangeNotification on the thread that caused them (the plugging
// thread for reasons 1 and 2, the caller of setCategory for reason 3), with the reason as a
// std::uint64_t under AVAudioSessionRouteChangeReasonKey and the previous route under
// AVAudioSessionRouteChangePreviousRouteKey. No lock is held while posting. Thread-safe.

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"

namespace foundation {
template <class T>
class NoDestructor;
} // namespace foundation

namespace avfoundation {

inline constexpr const char* AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionModeDefault = "AVAudioSessionModeDefault";
inline constexpr const char* AVAudioSessionModeVideoRecording = "AVAudioSessionModeVideoRecording";
inline constexpr const char* AVAudioSessionPortBuiltInMic = "MicrophoneBuiltIn";
inline constexpr const char* AVAudioSessionPortHeadsetMic = "MicrophoneWired";
inline constexpr const char* AVAudioSessionPortBluetoothHFP = "BluetoothHFP";
inline constexpr const char* AVAudioSessionPortUSBAudio = "USBAudio";

inline constexpr const char* AVAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
inline constexpr const char* AVAudioSessionRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
inline constexpr const char* AVAudioSessionRouteChangePreviousRouteKey = "AVAudioSessionRouteChangePreviousRouteKey";

enum class AVAudioSessionRouteChangeReason : std::uint64_t {
    unknown = 0,
    newDeviceAvailable = 1,
    oldDeviceUnavailable = 2,
    categoryChange = 3,
    override_ = 4,
};

// Category options (a bit set).
inline constexpr std::uint64_t AVAudioSessionCategoryOptionMixWithOthers = 0x1;
inline constexpr std::uint64_t AVAudioSessionCategoryOptionAllowBluetooth = 0x4;
inline constexpr std::uint64_t AVAudioSessionCategoryOptionDefaultToSpeaker = 0x8;

struct AVAudioSessionPortDescription {
    std::string portType;
    std::string portName;
    std::string UID; // the capture device's unique ID
    bool operator==(const AVAudioSessionPortDescription&) const = default;
};

struct AVAudioSessionRouteDescription {
    std::vector<AVAudioSessionPortDescription> inputs;
    std::vector<AVAudioSessionPortDescription> outputs;
    bool operator==(const AVAudioSessionRouteDescription&) const = default;
};

class AVAudioSession {
public:
    static AVAudioSession& sharedInstance();

    std::string category() const;
    std::string mode() const;
    std::uint64_t categoryOptions() const;
    std::expected<void, foundation::NSError> setCategory(const std::string& category, const std::string& mode,
        std::uint64_t options);
    bool prefersNoInterruptionsFromSystemAlerts() const;
    std::expected<void, foundation::NSError> setPrefersNoInterruptionsFromSystemAlerts(bool prefers);
    bool isActive() const;
    std::expected<void, foundation::NSError> setActive(bool active);

    // The plugged inputs in profile order; none before the profile has any microphone.
    std::optional<std::vector<AVAudioSessionPortDescription>> availableInputs() const;
    std::optional<AVAudioSessionPortDescription> preferredInput() const;
    // An input that is not available is refused.
    std::expected<void, foundation::NSError> setPreferredInput(const std::optional<AVAudioSessionPortDescription>& input);
    AVAudioSessionRouteDescription currentRoute() const;

    // Simulation: plugs or unplugs the profile microphone with that unique ID and posts the route
    // change. False when there is no such microphone or it already is in that state.
    bool plugInput(const std::string& uniqueID);
    bool unplugInput(const std::string& uniqueID);
    bool isInputPlugged(const std::string& uniqueID) const;
    // The unique ID of the microphone the route takes sound from, if any.
    std::optional<std::string> routedInputID() const;

private:
    friend class foundation::NoDestructor<AVAudioSession>;
    AVAudioSession() = default;
    struct State;
    void syncWithProfile() const; // mutex held
    AVAudioSessionRouteDescription routeLocked() const;
    void postRouteChange(AVAudioSessionRouteChangeReason reason, const AVAudioSessionRouteDescription& previous);
    bool setPlugged(const std::string& uniqueID, bool plugged);

    mutable std::mutex m_mutex;
    mutable std::uint64_t m_generation = 0;
    struct Input {
        AVAudioSessionPortDescription port;
        bool plugged = true;
        std::uint64_t pluggedAt = 0;
    };
    mutable std::vector<Input> m_inputs;
    mutable std::uint64_t m_plugCounter = 0;
    std::string m_category = AVAudioSessionCategorySoloAmbient;
    std::string m_mode = AVAudioSessionModeDefault;
    std::uint64_t m_options = 0;
    bool m_noInterruptions = false;
    bool m_active = false;
    mutable std::optional<AVAudioSessionPortDescription> m_preferred;
};

} // namespace avfoundation
