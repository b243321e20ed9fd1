#pragma once
// Capture devices: the cameras and microphones of the device profile (DeviceProfile.h). Each
// profile entry is one device for the life of the process (a new profile, installed by a test,
// gives new devices). A device knows its formats, its active format and frame durations, its zoom
// and torch, and its system-pressure state; changing any of them needs the configuration lock
// (`lockForConfiguration`); as on the phone the lock belongs to the application, not to a thread,
// and nests. The state is guarded by a mutex, so any
// thread may read it; the capture pump reads it for every frame.
//
// Camera authorisation comes from the platform setting "cameraAuthorization" ("authorized",
// "denied", "restricted" or "notDetermined"; default "authorized"); a request while not determined
// answers "cameraPermissionAnswer" (default true) on a global queue and from then on the status
// is authorised or denied for the rest of the process. Microphones are always authorised.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/AVCaptureTypes.h"
#include "platform/avfoundation/NSKeyValueObservation.h"
#include "platform/coremedia/CMTime.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PlatformSettings.h"

namespace avfoundation {

struct DeviceProfileCamera;
struct DeviceProfileMicrophone;

namespace capture_settings {
inline constexpr foundation::Setting<std::string_view> kCameraAuthorization{"cameraAuthorization", "authorized"};
inline constexpr foundation::Setting<bool> kCameraPermissionAnswer{"cameraPermissionAnswer", true};
} // namespace capture_settings

enum class AVAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };
enum class AVCaptureTorchMode { off = 0, on = 1, auto_ = 2 };
enum class AVCaptureSystemPressureLevel { nominal, fair, serious, critical, shutdown };
const char* toString(AVCaptureSystemPressureLevel level);

struct AVCaptureSystemPressureState {
    AVCaptureSystemPressureLevel level = AVCaptureSystemPressureLevel::nominal;
    bool operator==(const AVCaptureSystemPressureState&) const = default;
};

struct CMVideoDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const CMVideoDimensions&) const = default;
};

struct AVFrameRateRange {
    double minFrameRate = 1;
    double maxFrameRate = 30;
};

// One format of a device. Formats are shared and never change; equality is identity.
class AVCaptureDeviceFormat {
public:
    AVMediaType mediaType = AVMediaType::video;
    CMVideoDimensions dimensions; // the sensor's landscape size
    std::vector<AVFrameRateRange> videoSupportedFrameRateRanges;
    double videoMaxZoomFactor = 1;
    bool isMultiCamSupported = true;
    std::vector<AVCaptureVideoStabilizationMode> supportedStabilizationModes;
    bool isVideoStabilizationModeSupported(AVCaptureVideoStabilizationMode mode) const;
};
using AVCaptureDeviceFormatRef = std::shared_ptr<const AVCaptureDeviceFormat>;

class AVCaptureDevice : public std::enable_shared_from_this<AVCaptureDevice> {
public:
    // Every device of the current profile, cameras first, in profile order.
    static std::vector<std::shared_ptr<AVCaptureDevice>> devices();
    // The first device of that type with that media type at that position (any position when
    // unspecified), or null.
    static std::shared_ptr<AVCaptureDevice> defaultDevice(AVCaptureDeviceType deviceType, AVMediaType mediaType,
        AVCaptureDevicePosition position);
    // The first device of the media type: the first camera, or the first microphone available in
    // the audio session.
    static std::shared_ptr<AVCaptureDevice> defaultDevice(AVMediaType mediaType);
    static std::shared_ptr<AVCaptureDevice> device(const std::string& uniqueID);

    static AVAuthorizationStatus authorizationStatus(AVMediaType mediaType);
    // Calls `handler` once, on a global queue, with whether access was granted.
    static void requestAccess(AVMediaType mediaType, std::function<void(bool)> handler);

    const std::string& uniqueID() const { return m_uniqueID; }
    const std::string& localizedName() const { return m_name; }
    AVCaptureDeviceType deviceType() const { return m_type; }
    AVCaptureDevicePosition position() const { return m_position; }
    AVMediaType mediaType() const { return m_mediaType; }
    bool hasMediaType(AVMediaType mediaType) const { return m_mediaType == mediaType; }
    // Microphones: plugged in the audio session; V4L2 cameras: their by-id path exists; others
    // always. Look-ups skip devices that are not connected.
    bool isConnected() const;

    // Ascending by width × height, then frame rate.
    const std::vector<AVCaptureDeviceFormatRef>& formats() const { return m_formats; }
    AVCaptureDeviceFormatRef activeFormat() const;
    coremedia::CMTime activeVideoMinFrameDuration() const;
    coremedia::CMTime activeVideoMaxFrameDuration() const;

    // Configuration. Each setter below is a programming error (fatalError) without the lock, as on
    // the phone; a value outside what the format supports is refused with a warning and ignored.
    std::expected<void, foundation::NSError> lockForConfiguration();
    void unlockForConfiguration();
    void setActiveFormat(const AVCaptureDeviceFormatRef& format); // resets the frame durations
    void setActiveVideoMinFrameDuration(coremedia::CMTime duration); // invalid: the format's default
    void setActiveVideoMaxFrameDuration(coremedia::CMTime duration);

    double videoZoomFactor() const;
    double minAvailableVideoZoomFactor() const;
    double maxAvailableVideoZoomFactor() const;
    void setVideoZoomFactor(double factor);
    // A ramp moves the factor at `rate` doublings per second, advanced by the capture pump
    // (one step per delivered frame, by the frame's time).
    void rampToVideoZoomFactor(double factor, float rate);
    bool isRampingVideoZoom() const;

    bool hasTorch() const { return m_hasTorch; }
    bool isTorchModeSupported(AVCaptureTorchMode mode) const;
    AVCaptureTorchMode torchMode() const;
    void setTorchMode(AVCaptureTorchMode mode);

    [[nodiscard]] NSKeyValueObservation observeSystemPressureState(
        std::function<void(const AVCaptureSystemPressureState&)> observer);
    // What the platform does when the machine is under pressure; tests call it to inject a level.
    void setSystemPressureState(AVCaptureSystemPressureState state);

    // Pump side: advances a running zoom ramp to `seconds` on the capture clock.
    void advanceZoomRamp(double seconds);
    // Profile side: the entry that made the device.
    const DeviceProfileCamera* profileCamera() const { return m_camera.get(); }
    const DeviceProfileMicrophone* profileMicrophone() const { return m_microphone.get(); }
    int profileIndex() const { return m_profileIndex; }

    // Whether some holder has the configuration lock.
    bool isLockedForConfiguration() const;

private:
    static std::shared_ptr<AVCaptureDevice> makeCamera(const DeviceProfileCamera& camera, int index);
    static std::shared_ptr<AVCaptureDevice> makeMicrophone(const DeviceProfileMicrophone& microphone, int index);
    AVCaptureDevice() = default;
    void requireLock(const char* what) const;

    std::string m_uniqueID;
    std::string m_name;
    AVCaptureDeviceType m_type = AVCaptureDeviceType::builtInWideAngleCamera;
    AVCaptureDevicePosition m_position = AVCaptureDevicePosition::unspecified;
    AVMediaType m_mediaType = AVMediaType::video;
    std::vector<AVCaptureDeviceFormatRef> m_formats;
    bool m_hasTorch = false;
    bool m_lockFails = false;
    int m_profileIndex = 0;
    std::shared_ptr<const DeviceProfileCamera> m_camera;
    std::shared_ptr<const DeviceProfileMicrophone> m_microphone;

    mutable std::recursive_mutex m_mutex; // guards everything below
    int m_lockDepth = 0;
    AVCaptureDeviceFormatRef m_activeFormat;
    coremedia::CMTime m_minFrameDuration = coremedia::kCMTimeInvalid;
    coremedia::CMTime m_maxFrameDuration = coremedia::kCMTimeInvalid;
    double m_zoom = 1;
    std::optional<double> m_rampTarget;
    double m_rampRate = 0;
    double m_rampLastTime = -1;
    AVCaptureTorchMode m_torch = AVCaptureTorchMode::off;
    AVCaptureSystemPressureState m_pressure;
    ObservableProperty<AVCaptureSystemPressureState> m_pressureObservers;
};

// Finds devices of some types, one media type and one position.
class AVCaptureDeviceDiscoverySession {
public:
    AVCaptureDeviceDiscoverySession(std::vector<AVCaptureDeviceType> deviceTypes, AVMediaType mediaType,
        AVCaptureDevicePosition position);
    // In the order of the types asked for, then profile order.
    std::vector<std::shared_ptr<AVCaptureDevice>> devices() const;

private:
    std::vector<AVCaptureDeviceType> m_types;
    AVMediaType m_mediaType;
    AVCaptureDevicePosition m_position;
};

} // namespace avfoundation
