/*
 * Thin functions over the capture platform. Discovery sessions and default-device look-ups return
 * shared device handles, or null when the platform has none. setFrameRate turns two rates into
 * frame durations under the device's configuration lock. The rotation helpers map orientations to
 * angles in radians. rotationTransform reads the camera behind a connection's first input port to
 * choose between back and front angles, then rotates by the difference between the target and the
 * current orientation. Nothing here keeps state between calls.
 */
#include "VeRorere/CaptureDevices.h"

#include <numbers>

#include "platform/avfoundation/AVCaptureInput.h"

namespace verorere {

using avfoundation::AVCaptureDevice;
using avfoundation::AVCaptureDeviceDiscoverySession;
using avfoundation::AVCaptureDevicePosition;
using avfoundation::AVCaptureDeviceType;
using avfoundation::AVCaptureVideoOrientation;
using avfoundation::AVMediaType;

DeviceList backCamerasWithUltraWide()
{
    return AVCaptureDeviceDiscoverySession({AVCaptureDeviceType::builtInUltraWideCamera,
                                               AVCaptureDeviceType::builtInWideAngleCamera,
                                               AVCaptureDeviceType::builtInTelephotoCamera},
        AVMediaType::video, AVCaptureDevicePosition::back)
        .devices();
}

DeviceList backCamerasWithDual()
{
    return AVCaptureDeviceDiscoverySession({AVCaptureDeviceType::builtInDualCamera, AVCaptureDeviceType::builtInWideAngleCamera,
                                               AVCaptureDeviceType::builtInTelephotoCamera},
        AVMediaType::video, AVCaptureDevicePosition::back)
        .devices();
}

DeviceList frontCameras()
{
    return AVCaptureDeviceDiscoverySession({AVCaptureDeviceType::builtInDualCamera, AVCaptureDeviceType::builtInWideAngleCamera,
                                               AVCaptureDeviceType::builtInTelephotoCamera},
        AVMediaType::video, AVCaptureDevicePosition::front)
        .devices();
}

DeviceRef frontCamera()
{
    auto cameras = frontCameras();
    // This avoids calling front() on an empty list, which would be undefined.
    return cameras.empty() ? nullptr : cameras.front();
}

DeviceRef defaultCamera(AVCaptureDeviceType type, AVCaptureDevicePosition position)
{
    return AVCaptureDevice::defaultDevice(type, AVMediaType::video, position);
}

DeviceRef backUltraWideCamera() { return defaultCamera(AVCaptureDeviceType::builtInUltraWideCamera, AVCaptureDevicePosition::back); }
DeviceRef backWideAngleCamera() { return defaultCamera(AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDevicePosition::back); }
DeviceRef backTelephotoCamera() { return defaultCamera(AVCaptureDeviceType::builtInTelephotoCamera, AVCaptureDevicePosition::back); }
DeviceRef backDualCamera() { return defaultCamera(AVCaptureDeviceType::builtInDualCamera, AVCaptureDevicePosition::back); }
DeviceRef backTripleCamera() { return defaultCamera(AVCaptureDeviceType::builtInTripleCamera, AVCaptureDevicePosition::back); }
DeviceRef frontWideAngleCamera() { return defaultCamera(AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDevicePosition::front); }
DeviceRef defaultMicrophone() { return AVCaptureDevice::defaultDevice(AVMediaType::audio); }

std::expected<void, foundation::NSError> setFrameRate(AVCaptureDevice& device, std::int32_t min, std::int32_t max)
{
    // The phone stops the program on a rate it cannot hold; here the caller gets an error instead
    // and nothing changes.
    if (min <= 0 || max <= 0 || min > max)
        return std::unexpected(foundation::NSError::withDescription("AVFoundationErrorDomain", -11800,
            "Cannot hold " + device.localizedName() + " between " + std::to_string(min) + " and " + std::to_string(max)
                + " frames per second."));
    // When the lock fails, the same expected, holding the platform's error, goes back to the
    // caller.
    if (auto locked = device.lockForConfiguration(); !locked)
        return locked;
    // A shorter frame duration means a higher rate, so the minimum duration comes from max. For
    // example, min 24 and max 30 give durations between 1/30 s and 1/24 s.
    device.setActiveVideoMinFrameDuration(coremedia::CMTimeMake(1, max));
    device.setActiveVideoMaxFrameDuration(coremedia::CMTimeMake(1, min));
    // The device is unlocked only after both durations are set, so neither is left changed without
    // the other.
    device.unlockForConfiguration();
    return {};
}

double rotationAngle(int raw)
{
    switch (raw) {
    case 2: return std::numbers::pi;
    case 3: return -std::numbers::pi / 2;
    case 4: return std::numbers::pi / 2;
    default: return 0;
    }
}

double rotationAngle(AVCaptureVideoOrientation orientation)
{
    // This goes through the enum's integer value, so it gives the same angles as the integer
    // overload.
    return rotationAngle(static_cast<int>(orientation));
}

namespace {
// The angle of an orientation for a camera at the back or the front.
double cameraAngle(AVCaptureVideoOrientation orientation, bool front)
{
    switch (orientation) {
    // Front cameras are offset by pi in portrait and upside down, so a front portrait picture sits
    // half a turn from a back one. The landscape angles are the same for both positions.
    case AVCaptureVideoOrientation::portrait: return front ? std::numbers::pi : 0;
    case AVCaptureVideoOrientation::portraitUpsideDown: return front ? 0 : std::numbers::pi;
    case AVCaptureVideoOrientation::landscapeRight: return -std::numbers::pi / 2;
    case AVCaptureVideoOrientation::landscapeLeft: return std::numbers::pi / 2;
    }
    // This is reached only for an orientation value outside the four cases, which then counts as
    // 0.
    return 0;
}
} // namespace

avfoundation::CGAffineTransform rotationTransform(const avfoundation::AVCaptureConnection& connection,
    AVCaptureVideoOrientation target)
{
    // A connection with no input ports, or whose first input is not a video device, is left
    // unrotated.
    if (connection.inputPorts().empty())
        return avfoundation::CGAffineTransform::identity();
    auto input = std::dynamic_pointer_cast<avfoundation::AVCaptureDeviceInput>(connection.inputPorts().front()->input());
    if (!input || !input->device()->hasMediaType(AVMediaType::video))
        return avfoundation::CGAffineTransform::identity();
    bool front = input->device()->position() == AVCaptureDevicePosition::front;
    // Example for a back camera: current portrait (0) to target landscapeLeft (pi/2) rotates by
    // pi/2. For a front camera, portrait (pi) to portraitUpsideDown (0) rotates by -pi.
    return avfoundation::CGAffineTransform::rotation(cameraAngle(target, front) - cameraAngle(connection.videoOrientation(), front));
}

std::optional<AVCaptureVideoOrientation> videoOrientation(int raw)
{
    switch (raw) {
    case 1: return AVCaptureVideoOrientation::portrait;
    case 2: return AVCaptureVideoOrientation::portraitUpsideDown;
    case 3: return AVCaptureVideoOrientation::landscapeRight;
    case 4: return AVCaptureVideoOrientation::landscapeLeft;
    default: return std::nullopt;
    }
}

} // namespace verorere
