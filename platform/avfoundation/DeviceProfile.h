#pragma once
// The device profile: which cameras and microphones this machine pretends to have, their formats,
// where their pictures and sound come from, the session's cost model and failure switches for
// tests. A JSON document (the README's "Device profile" section gives the schema); the platform
// setting "deviceProfile" names the file, and without it the embedded default is used: a back
// camera with ultra-wide, wide and telephoto lenses, a front camera, and a built-in microphone
// with omnidirectional, back and front ports, all synthetic.
//
// A profile is checked whole before use: a malformed or inconsistent one is refused with an
// NSError whose description names the file and the fault. The current profile is read once, on
// first use; a profile that is refused is logged (category "Capture") and the embedded default is
// used instead, so the program still runs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/avfoundation/AVCaptureTypes.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PlatformSettings.h"

namespace avfoundation {

namespace capture_settings {
// A path to a device-profile JSON file (a relative one from the preferences folder); empty: the
// embedded default.
inline constexpr foundation::Setting<std::string_view> kDeviceProfile{"deviceProfile", ""};
} // namespace capture_settings

inline constexpr const char* kDeviceProfileErrorDomain = "BivistaDeviceProfileErrorDomain";

// Where a device's media come from.
struct DeviceProfileSource {
    enum class Kind { synthetic, v4l2, file, pulse };
    Kind kind = Kind::synthetic;
    std::string path; // v4l2: a /dev/v4l/by-id path; file: a video file; pulse: the source name
};

// The picture sizes and frame rates a profile's formats may have. The movie writer takes the
// recommended settings of every one of them (AVOutputSettings.h).
inline constexpr int kProfileMinWidth = 16;
inline constexpr int kProfileMaxWidth = 7680;
inline constexpr int kProfileMinHeight = 16;
inline constexpr int kProfileMaxHeight = 4320;
inline constexpr double kProfileMinFrameRate = 1;
inline constexpr double kProfileMaxFrameRate = 240;

struct DeviceProfileFormat {
    int width = 0;
    int height = 0;
    double minFrameRate = 1;
    double maxFrameRate = 30;
    double maxZoomFactor = 1;
    bool multiCam = true;
    std::vector<AVCaptureVideoStabilizationMode> stabilizationModes;
};

struct DeviceProfileCamera {
    std::string uniqueID;
    std::string name;
    AVCaptureDeviceType type = AVCaptureDeviceType::builtInWideAngleCamera;
    AVCaptureDevicePosition position = AVCaptureDevicePosition::back;
    std::vector<DeviceProfileFormat> formats; // ascending
    int activeFormat = 0;                      // index into formats
    bool torch = false;
    DeviceProfileSource source;
    bool failInput = false; // creating a device input fails
    bool failLock = false;  // lockForConfiguration fails
};

struct DeviceProfilePort {
    std::string name;
    AVCaptureDevicePosition position = AVCaptureDevicePosition::unspecified;
    double toneHz = 440;
};

struct DeviceProfileMicrophone {
    std::string uniqueID;
    std::string name;
    std::string portType = "MicrophoneBuiltIn"; // the audio session's port type
    double sampleRate = 48000;
    int channels = 1;
    std::vector<DeviceProfilePort> ports;
    bool plugged = true; // available when the process starts
    DeviceProfileSource source;
    bool failInput = false;
};

// Session cost: the sum over the running cameras of width × height × frames per second, divided
// by the budget. A scripted value replaces the computed one.
struct DeviceProfileCost {
    double hardwareBudget = 2.0 * 1920 * 1080 * 30;
    double systemPressureBudget = 2.0 * 1920 * 1080 * 30;
    std::optional<double> hardwareCost;
    std::optional<double> systemPressureCost;
};

struct DeviceProfile {
    std::string origin = "embedded default"; // the file it came from
    bool multiCamSupported = true;
    std::vector<DeviceProfileCamera> cameras;
    std::vector<DeviceProfileMicrophone> microphones;
    DeviceProfileCost cost;
    std::optional<long> runtimeErrorOnStart; // the session reports this error code when started

    static std::expected<DeviceProfile, foundation::NSError> parse(const nlohmann::json& json, const std::string& origin);
    static std::expected<DeviceProfile, foundation::NSError> parse(std::string_view text, const std::string& origin);
    static std::expected<DeviceProfile, foundation::NSError> load(const std::filesystem::path& path);
    static const DeviceProfile& embeddedDefault();
    static nlohmann::json embeddedDefaultJSON();

    // The profile in use (see the top of the file).
    static std::shared_ptr<const DeviceProfile> current();
    // Replaces the profile in use; devices made from the old one stay valid (tests only).
    static void install(DeviceProfile profile);
    // A number that changes whenever `install` runs (the device list follows it).
    static std::uint64_t generation();
};

} // namespace avfoundation
