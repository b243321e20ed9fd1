#pragma once
// The house camera library's functions over the capture platform: look-ups of the default devices
// by kind and position, a setter that holds a camera between two frame rates, rotation angles of
// video orientations and the transform that turns a connection's pictures into another
// orientation. Stateless; every look-up asks the platform afresh. Callable from any queue;
// `setFrameRate` belongs on the queue that owns the device's configuration.

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "platform/avfoundation/AVCaptureConnection.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/CGAffineTransform.h"
#include "platform/foundation/NSError.h"

namespace verorere {

using DeviceList = std::vector<std::shared_ptr<avfoundation::AVCaptureDevice>>;
using DeviceRef = std::shared_ptr<avfoundation::AVCaptureDevice>;

// Discovery at the back: ultra-wide, wide-angle and telephoto cameras (in that order of types).
DeviceList backCamerasWithUltraWide();
// Discovery at the back: dual, wide-angle and telephoto cameras.
DeviceList backCamerasWithDual();
// Discovery at the front: dual, wide-angle and telephoto cameras.
DeviceList frontCameras();
// The first of frontCameras(), or none.
DeviceRef frontCamera();

// The platform's default video device of that type at that position, or none.
DeviceRef defaultCamera(avfoundation::AVCaptureDeviceType type, avfoundation::AVCaptureDevicePosition position);
DeviceRef backUltraWideCamera();
DeviceRef backWideAngleCamera();
DeviceRef backTelephotoCamera();
DeviceRef backDualCamera();
DeviceRef backTripleCamera();
DeviceRef frontWideAngleCamera();
// The platform's default audio capture device, or none.
DeviceRef defaultMicrophone();

// Holds `device` between `min` and `max` frames per second: active minimum frame duration 1/max,
// active maximum frame duration 1/min, under the configuration lock. The lock's error is passed on
// and nothing changes then; rates that are not positive, or a minimum above the maximum, give an
// error too. Rates outside the active format's ranges are refused by the device (logged).
std::expected<void, foundation::NSError> setFrameRate(avfoundation::AVCaptureDevice& device, std::int32_t min,
    std::int32_t max);

// The angle of a video-orientation raw value: 2 gives pi, 3 gives -pi/2, 4 gives pi/2, anything
// else 0.
double rotationAngle(int videoOrientationRawValue);
double rotationAngle(avfoundation::AVCaptureVideoOrientation orientation);

// The transform that turns pictures delivered in the connection's current orientation into
// `target`; the identity for a connection whose first port is not from a camera.
avfoundation::CGAffineTransform rotationTransform(const avfoundation::AVCaptureConnection& connection,
    avfoundation::AVCaptureVideoOrientation target);

// The video orientation of a device-orientation raw value (portrait 1, upside down 2, landscape
// left 3 → landscape right, landscape right 4 → landscape left); none for 0, 5, 6 and others.
std::optional<avfoundation::AVCaptureVideoOrientation> videoOrientation(int deviceOrientationRawValue);

} // namespace verorere
