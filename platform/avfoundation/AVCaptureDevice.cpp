/*
 * Simulated capture devices are built from the device profile. A process-wide registry rebuilds
 * one device per profile camera and microphone whenever the profile generation changes; lookups,
 * default-device queries and discovery sessions all filter that list. Each device keeps its
 * format, zoom, frame-duration, torch and pressure state under m_mutex. Setters first demand
 * lockForConfiguration through requireLock, then validate the value and log and ignore bad ones.
 * Camera authorisation comes from platform settings, plus an answer remembered after
 * requestAccess.
 */
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/foundation/NoDestructor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "platform/avfoundation/AVAudioSession.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/avfoundation/detail/CaptureLog.h"
#include "platform/foundation/DispatchQueue.h"

namespace avfoundation {

namespace {

constexpr const char* kAVFoundationErrorDomain = "AVFoundationErrorDomain";
constexpr long kAVErrorDeviceLockedForConfigurationByAnotherProcess = -11817; // the platform's code

// Holds the cached device list together with the profile generation it was built from.
struct Registry {
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::vector<std::shared_ptr<AVCaptureDevice>> devices;
};

// Never destroyed: the session queue may still look a device up while the process exits.
Registry& registry()
{
    static foundation::NoDestructor<Registry> r;
    return *r;
}

// Once the user has answered a request, the status stays that answer for the process, as long as
// the setting still says "notDetermined" (a test that changes the setting starts afresh).
std::atomic<int> g_answeredStatus{-1};

// Turns a frame rate into one frame's duration. Example: 30 gives 1/30, and 29.97 gives
// llround(1e6 / 29.97) = 33367 over 1,000,000.
coremedia::CMTime durationForRate(double framesPerSecond)
{
    // Whole rates are exact (1/30); others are held to the microsecond.
    if (std::abs(framesPerSecond - std::round(framesPerSecond)) < 1e-9)
        return coremedia::CMTimeMake(1, static_cast<coremedia::CMTimeScale>(std::lround(framesPerSecond)));
    return coremedia::CMTimeMake(static_cast<std::int64_t>(std::llround(1e6 / framesPerSecond)), 1'000'000);
}

} // namespace

// Out-of-range enum values fall through the switch to "?".
const char* toString(AVCaptureDeviceType type)
{
    switch (type) {
    case AVCaptureDeviceType::builtInWideAngleCamera: return "builtInWideAngleCamera";
    case AVCaptureDeviceType::builtInUltraWideCamera: return "builtInUltraWideCamera";
    case AVCaptureDeviceType::builtInTelephotoCamera: return "builtInTelephotoCamera";
    case AVCaptureDeviceType::builtInDualCamera: return "builtInDualCamera";
    case AVCaptureDeviceType::builtInDualWideCamera: return "builtInDualWideCamera";
    case AVCaptureDeviceType::builtInTripleCamera: return "builtInTripleCamera";
    case AVCaptureDeviceType::builtInMicrophone: return "builtInMicrophone";
    case AVCaptureDeviceType::external: return "external";
    }
    return "?";
}

const char* toString(AVCaptureSystemPressureLevel level)
{
    switch (level) {
    case AVCaptureSystemPressureLevel::nominal: return "nominal";
    case AVCaptureSystemPressureLevel::fair: return "fair";
    case AVCaptureSystemPressureLevel::serious: return "serious";
    case AVCaptureSystemPressureLevel::critical: return "critical";
    case AVCaptureSystemPressureLevel::shutdown: return "shutdown";
    }
    return "?";
}

// Off is always supported, auto is supported when the format lists any mode, and any other mode
// must appear in the list.
bool AVCaptureDeviceFormat::isVideoStabilizationModeSupported(AVCaptureVideoStabilizationMode mode) const
{
    if (mode == AVCaptureVideoStabilizationMode::off)
        return true;
    if (mode == AVCaptureVideoStabilizationMode::auto_)
        return !supportedStabilizationModes.empty();
    return std::find(supportedStabilizationModes.begin(), supportedStabilizationModes.end(), mode)
        != supportedStabilizationModes.end();
}

// Registry

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::devices()
{
    // Returns a copy of the list, taken under the registry lock. When the generation has changed
    // every device is recreated, so devices held from before stay alive for their holders but are
    // no longer found. Cameras come first, then microphones, each in profile order with its index.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto generation = DeviceProfile::generation();
    if (r.generation != generation) {
        auto profile = DeviceProfile::current();
        r.devices.clear();
        for (std::size_t i = 0; i < profile->cameras.size(); ++i)
            r.devices.push_back(makeCamera(profile->cameras[i], static_cast<int>(i)));
        for (std::size_t i = 0; i < profile->microphones.size(); ++i)
            r.devices.push_back(makeMicrophone(profile->microphones[i], static_cast<int>(i)));
        r.generation = generation;
    }
    return r.devices;
}

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultDevice(AVCaptureDeviceType deviceType, AVMediaType mediaType,
    AVCaptureDevicePosition position)
{
    // Returns the first match in registry order, so cameras come before microphones and earlier
    // profile entries before later ones. Disconnected devices are skipped.
    for (const auto& d : devices())
        if (d->deviceType() == deviceType && d->hasMediaType(mediaType)
            && (position == AVCaptureDevicePosition::unspecified || d->position() == position) && d->isConnected())
            return d;
    return nullptr;
}

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultDevice(AVMediaType mediaType)
{
    for (const auto& d : devices())
        if (d->hasMediaType(mediaType) && d->isConnected())
            return d;
    return nullptr;
}

// Matches by unique ID alone, so a disconnected device is still returned.
std::shared_ptr<AVCaptureDevice> AVCaptureDevice::device(const std::string& uniqueID)
{
    for (const auto& d : devices())
        if (d->uniqueID() == uniqueID)
            return d;
    return nullptr;
}

// The profile's activeFormat index picks the starting format and must lie within camera.formats.
// Each profile format becomes one format with a single frame-rate range.
std::shared_ptr<AVCaptureDevice> AVCaptureDevice::makeCamera(const DeviceProfileCamera& camera, int index)
{
    std::shared_ptr<AVCaptureDevice> d(new AVCaptureDevice());
    d->m_camera = std::make_shared<DeviceProfileCamera>(camera);
    d->m_uniqueID = camera.uniqueID;
    d->m_name = camera.name;
    d->m_type = camera.type;
    d->m_position = camera.position;
    d->m_mediaType = AVMediaType::video;
    d->m_hasTorch = camera.torch;
    d->m_lockFails = camera.failLock;
    d->m_profileIndex = index;
    for (const auto& f : camera.formats) {
        auto format = std::make_shared<AVCaptureDeviceFormat>();
        format->dimensions = {f.width, f.height};
        format->videoSupportedFrameRateRanges = {AVFrameRateRange{f.minFrameRate, f.maxFrameRate}};
        format->videoMaxZoomFactor = f.maxZoomFactor;
        format->isMultiCamSupported = f.multiCam;
        format->supportedStabilizationModes = f.stabilizationModes;
        d->m_formats.push_back(std::move(format));
    }
    d->m_activeFormat = d->m_formats[static_cast<std::size_t>(camera.activeFormat)];
    return d;
}

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::makeMicrophone(const DeviceProfileMicrophone& microphone, int index)
{
    std::shared_ptr<AVCaptureDevice> d(new AVCaptureDevice());
    d->m_microphone = std::make_shared<DeviceProfileMicrophone>(microphone);
    d->m_uniqueID = microphone.uniqueID;
    d->m_name = microphone.name;
    // Only the built-in microphone port type gives builtInMicrophone; every other port type counts
    // as external.
    d->m_type = microphone.portType == "MicrophoneBuiltIn" ? AVCaptureDeviceType::builtInMicrophone : AVCaptureDeviceType::external;
    d->m_position = AVCaptureDevicePosition::unspecified;
    d->m_mediaType = AVMediaType::audio;
    // Microphones never fail to lock.
    d->m_lockFails = false;
    d->m_profileIndex = index;
    // A microphone has a single audio format, which is also its active one.
    auto format = std::make_shared<AVCaptureDeviceFormat>();
    format->mediaType = AVMediaType::audio;
    d->m_formats.push_back(format);
    d->m_activeFormat = format;
    return d;
}

// A microphone follows the audio session's plugged state. For a V4L2 camera, the error_code
// overload keeps filesystem errors from throwing, and an error counts as absent. Every other
// camera counts as connected.
bool AVCaptureDevice::isConnected() const
{
    if (m_microphone)
        return AVAudioSession::sharedInstance().isInputPlugged(m_uniqueID);
    // A V4L2 camera is there while its stable path is.
    if (m_camera && m_camera->source.kind == DeviceProfileSource::Kind::v4l2) {
        std::error_code ignored;
        return std::filesystem::exists(m_camera->source.path, ignored);
    }
    return true;
}

// Authorisation

AVAuthorizationStatus AVCaptureDevice::authorizationStatus(AVMediaType mediaType)
{
    // Only video needs permission; any other media type is authorised.
    if (mediaType != AVMediaType::video)
        return AVAuthorizationStatus::authorized;
    auto text = foundation::PlatformSettings::get(capture_settings::kCameraAuthorization);
    // A remembered answer applies only while the setting still reads notDetermined. Once the
    // setting changes, the answer is forgotten and the setting decides.
    if (int answered = g_answeredStatus.load(); answered >= 0) {
        if (text == "notDetermined")
            return static_cast<AVAuthorizationStatus>(answered);
        g_answeredStatus.store(-1);
    }
    if (text == "authorized")
        return AVAuthorizationStatus::authorized;
    if (text == "denied")
        return AVAuthorizationStatus::denied;
    if (text == "restricted")
        return AVAuthorizationStatus::restricted;
    if (text == "notDetermined")
        return AVAuthorizationStatus::notDetermined;
    // An unknown setting value is logged and treated as authorised.
    detail::captureLog(foundation::OSLogType::error, "The platform setting cameraAuthorization has the unknown value \""
        + text + "\"; the camera counts as authorised.");
    return AVAuthorizationStatus::authorized;
}

// Only a notDetermined status consults the preset answer, and that answer is remembered. The
// handler always runs later on the global queue, never inside this call, and a null handler is
// skipped.
void AVCaptureDevice::requestAccess(AVMediaType mediaType, std::function<void(bool)> handler)
{
    bool granted;
    auto status = authorizationStatus(mediaType);
    if (status == AVAuthorizationStatus::notDetermined) {
        granted = foundation::PlatformSettings::get(capture_settings::kCameraPermissionAnswer);
        g_answeredStatus.store(static_cast<int>(granted ? AVAuthorizationStatus::authorized : AVAuthorizationStatus::denied));
    } else {
        granted = status == AVAuthorizationStatus::authorized;
    }
    foundation::DispatchQueue::global()->async([handler = std::move(handler), granted] {
        if (handler)
            handler(granted);
    });
}

// Configuration

std::expected<void, foundation::NSError> AVCaptureDevice::lockForConfiguration()
{
    // A device marked to fail refuses every lock and leaves the depth unchanged.
    if (m_lockFails)
        return std::unexpected(foundation::NSError::withDescription(kAVFoundationErrorDomain,
            kAVErrorDeviceLockedForConfigurationByAnotherProcess,
            "Cannot lock " + m_name + " for configuration: another process holds it."));
    std::lock_guard lock(m_mutex);
    // Locks nest: each success must be matched by one unlockForConfiguration. The depth is shared
    // by all threads rather than kept per thread.
    ++m_lockDepth;
    return {};
}

void AVCaptureDevice::unlockForConfiguration()
{
    std::lock_guard lock(m_mutex);
    // Extra unlocks are ignored, so the depth never goes below zero.
    if (m_lockDepth > 0)
        --m_lockDepth;
}

bool AVCaptureDevice::isLockedForConfiguration() const
{
    std::lock_guard lock(m_mutex);
    return m_lockDepth > 0;
}

// Each setter calls this before taking m_mutex. isLockedForConfiguration takes the same
// non-recursive mutex, so calling it with the guard held would deadlock.
void AVCaptureDevice::requireLock(const char* what) const
{
    if (!isLockedForConfiguration())
        foundation::fatalError(std::string("Setting ") + what + " of " + m_name + " without lockForConfiguration");
}

AVCaptureDeviceFormatRef AVCaptureDevice::activeFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_activeFormat;
}

void AVCaptureDevice::setActiveFormat(const AVCaptureDeviceFormatRef& format)
{
    requireLock("the active format");
    // Formats are compared by pointer, so only a format object obtained from this device is
    // accepted. m_formats is read without the lock because it is fixed when the device is made.
    if (std::find(m_formats.begin(), m_formats.end(), format) == m_formats.end()) {
        detail::captureLog(foundation::OSLogType::error, "The format given is not one of " + m_name + "'s formats; ignored.");
        return;
    }
    std::lock_guard lock(m_mutex);
    m_activeFormat = format;
    // Clearing the explicit durations makes the getters derive them from the new format, and the
    // zoom is clamped to the new format's maximum.
    m_minFrameDuration = coremedia::kCMTimeInvalid;
    m_maxFrameDuration = coremedia::kCMTimeInvalid;
    m_zoom = std::min(m_zoom, format->videoMaxZoomFactor);
}

coremedia::CMTime AVCaptureDevice::activeVideoMinFrameDuration() const
{
    std::lock_guard lock(m_mutex);
    // An explicitly set duration wins; otherwise the shortest duration comes from the first
    // range's highest rate. Example: a 15–60 range gives 1/60 here and 1/15 from
    // activeVideoMaxFrameDuration. With no format or no ranges, the stored invalid value is
    // returned.
    if (m_minFrameDuration.isValid() || !m_activeFormat || m_activeFormat->videoSupportedFrameRateRanges.empty())
        return m_minFrameDuration;
    return durationForRate(m_activeFormat->videoSupportedFrameRateRanges.front().maxFrameRate);
}

coremedia::CMTime AVCaptureDevice::activeVideoMaxFrameDuration() const
{
    std::lock_guard lock(m_mutex);
    if (m_maxFrameDuration.isValid() || !m_activeFormat || m_activeFormat->videoSupportedFrameRateRanges.empty())
        return m_maxFrameDuration;
    return durationForRate(m_activeFormat->videoSupportedFrameRateRanges.front().minFrameRate);
}

namespace {
bool durationFits(const AVCaptureDeviceFormat& format, coremedia::CMTime duration)
{
    // Non-numeric and non-positive durations are rejected. A duration fits when its rate lies
    // within 1e-6 of any range. Example: 1/30 gives 30, which fits a 15–60 range.
    if (!duration.isNumeric() || duration.value <= 0)
        return false;
    double rate = 1.0 / duration.seconds();
    for (const auto& r : format.videoSupportedFrameRateRanges)
        if (rate >= r.minFrameRate - 1e-6 && rate <= r.maxFrameRate + 1e-6)
            return true;
    return false;
}
} // namespace

void AVCaptureDevice::setActiveVideoMinFrameDuration(coremedia::CMTime duration)
{
    requireLock("the minimum frame duration");
    std::lock_guard lock(m_mutex);
    // An invalid duration is always accepted and restores the format-derived default. The minimum
    // is never checked against the maximum.
    if (duration.isValid() && (!m_activeFormat || !durationFits(*m_activeFormat, duration))) {
        detail::captureLog(foundation::OSLogType::error, "The minimum frame duration " + coremedia::CMTimeDescription(duration)
            + " is outside what the active format of " + m_name + " supports; ignored.");
        return;
    }
    m_minFrameDuration = duration;
}

void AVCaptureDevice::setActiveVideoMaxFrameDuration(coremedia::CMTime duration)
{
    requireLock("the maximum frame duration");
    std::lock_guard lock(m_mutex);
    if (duration.isValid() && (!m_activeFormat || !durationFits(*m_activeFormat, duration))) {
        detail::captureLog(foundation::OSLogType::error, "The maximum frame duration " + coremedia::CMTimeDescription(duration)
            + " is outside what the active format of " + m_name + " supports; ignored.");
        return;
    }
    m_maxFrameDuration = duration;
}

// Zoom

double AVCaptureDevice::videoZoomFactor() const
{
    std::lock_guard lock(m_mutex);
    return m_zoom;
}

double AVCaptureDevice::minAvailableVideoZoomFactor() const
{
    // Always 1.0, for every device.
    return 1.0;
}

double AVCaptureDevice::maxAvailableVideoZoomFactor() const
{
    std::lock_guard lock(m_mutex);
    return m_activeFormat ? m_activeFormat->videoMaxZoomFactor : 1.0;
}

void AVCaptureDevice::setVideoZoomFactor(double factor)
{
    requireLock("the zoom factor");
    // The negated range test rejects NaN as well. It runs before the guard because
    // maxAvailableVideoZoomFactor locks m_mutex itself.
    if (!(factor >= minAvailableVideoZoomFactor() && factor <= maxAvailableVideoZoomFactor())) {
        detail::captureLog(foundation::OSLogType::error, "The zoom factor " + std::to_string(factor) + " is outside the range of "
            + m_name + "; ignored.");
        return;
    }
    std::lock_guard lock(m_mutex);
    m_zoom = factor;
    // Setting the zoom directly cancels any ramp in progress.
    m_rampTarget.reset();
}

void AVCaptureDevice::rampToVideoZoomFactor(double factor, float rate)
{
    requireLock("a zoom ramp");
    if (!(factor >= minAvailableVideoZoomFactor() && factor <= maxAvailableVideoZoomFactor()) || !(rate > 0)) {
        detail::captureLog(foundation::OSLogType::error, "A zoom ramp to " + std::to_string(factor) + " of " + m_name
            + " is out of range; ignored.");
        return;
    }
    std::lock_guard lock(m_mutex);
    m_rampTarget = factor;
    m_rampRate = rate;
    // A negative last time marks that the ramp has not had its first tick yet.
    m_rampLastTime = -1;
}

bool AVCaptureDevice::isRampingVideoZoom() const
{
    std::lock_guard lock(m_mutex);
    return m_rampTarget.has_value();
}

void AVCaptureDevice::advanceZoomRamp(double seconds)
{
    std::lock_guard lock(m_mutex);
    if (!m_rampTarget)
        return;
    // The first tick only records its time, because there is no elapsed time yet. Later ticks
    // clamp the elapsed time at zero if the clock goes backwards.
    if (m_rampLastTime < 0) {
        m_rampLastTime = seconds;
        return;
    }
    double elapsed = std::max(0.0, seconds - m_rampLastTime);
    m_rampLastTime = seconds;
    // The factor moves by `rate` doublings per second, in log space.
    double step = std::exp2(m_rampRate * elapsed);
    // Example: zoom 1, target 4, rate 1, one second per tick. The step is 2, so the zoom goes to 2
    // and then to 4, where the ramp ends. Zooming out divides by the step instead, and both
    // directions stop at the target.
    double next = *m_rampTarget > m_zoom ? std::min(*m_rampTarget, m_zoom * step) : std::max(*m_rampTarget, m_zoom / step);
    // Snap the last rounding step onto the target, so the ramp ends.
    if (std::abs(next - *m_rampTarget) < 1e-9 * *m_rampTarget)
        next = *m_rampTarget;
    m_zoom = next;
    // Reaching the target ends the ramp, so isRampingVideoZoom turns false.
    if (next == *m_rampTarget)
        m_rampTarget.reset();
}

// Torch

bool AVCaptureDevice::isTorchModeSupported(AVCaptureTorchMode mode) const
{
    // Off is supported on every device; other modes need a torch from the profile.
    return mode == AVCaptureTorchMode::off || m_hasTorch;
}

AVCaptureTorchMode AVCaptureDevice::torchMode() const
{
    std::lock_guard lock(m_mutex);
    return m_torch;
}

void AVCaptureDevice::setTorchMode(AVCaptureTorchMode mode)
{
    requireLock("the torch mode");
    if (!isTorchModeSupported(mode)) {
        detail::captureLog(foundation::OSLogType::error, m_name + " has no torch; the torch mode is ignored.");
        return;
    }
    std::lock_guard lock(m_mutex);
    m_torch = mode;
}

// System pressure

NSKeyValueObservation AVCaptureDevice::observeSystemPressureState(std::function<void(const AVCaptureSystemPressureState&)> observer)
{
    return m_pressureObservers.observe(std::move(observer));
}

void AVCaptureDevice::setSystemPressureState(AVCaptureSystemPressureState state)
{
    {
        std::lock_guard lock(m_mutex);
        // An unchanged state notifies no one.
        if (m_pressure == state)
            return;
        m_pressure = state;
    }
    // Observers are notified after the lock is released, so they may call back into the device.
    m_pressureObservers.notify(state);
}

// Discovery

AVCaptureDeviceDiscoverySession::AVCaptureDeviceDiscoverySession(std::vector<AVCaptureDeviceType> deviceTypes,
    AVMediaType mediaType, AVCaptureDevicePosition position)
    : m_types(std::move(deviceTypes)), m_mediaType(mediaType), m_position(position)
{
}

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDeviceDiscoverySession::devices() const
{
    std::vector<std::shared_ptr<AVCaptureDevice>> result;
    auto all = AVCaptureDevice::devices();
    // Results are grouped by the order of m_types, then by registry order. A type listed twice
    // yields its devices twice.
    for (auto type : m_types)
        for (const auto& d : all)
            if (d->deviceType() == type && d->hasMediaType(m_mediaType) && d->isConnected()
                && (m_position == AVCaptureDevicePosition::unspecified || d->position() == m_position))
                result.push_back(d);
    return result;
}

} // namespace avfoundation
