#pragma once
// Small value types shared by the capture classes: device positions and types, connection
// orientations and stabilisation modes, and the keys of a video data output's settings.

#include <string>

#include "platform/avfoundation/AVAssetWriter.h" // AVMediaType, AVFileTypeQuickTimeMovie
#include "platform/corevideo/CVPixelBufferPool.h"

namespace avfoundation {

enum class AVCaptureDevicePosition { unspecified = 0, back = 1, front = 2 };

// The kinds of capture device. The virtual back cameras switch between their lenses by zoom.
enum class AVCaptureDeviceType {
    builtInWideAngleCamera,
    builtInUltraWideCamera,
    builtInTelephotoCamera,
    builtInDualCamera,
    builtInDualWideCamera,
    builtInTripleCamera,
    builtInMicrophone,
    external, // a V4L2 camera, a video file or a sound server's source
};
const char* toString(AVCaptureDeviceType type);

// How a connection turns its pictures. A camera's sensor delivers landscape pictures with the top
// of the scene at the top of the picture, which is landscapeRight; portrait turns them a quarter
// turn clockwise, landscapeLeft half a turn, portraitUpsideDown a quarter turn anticlockwise.
enum class AVCaptureVideoOrientation { portrait = 1, portraitUpsideDown = 2, landscapeRight = 3, landscapeLeft = 4 };

enum class AVCaptureVideoStabilizationMode { off = 0, standard = 1, cinematic = 2, cinematicExtended = 3, auto_ = -1 };

// The one video setting a data output honours: the pixel format of its pictures (32-bit BGRA).
using corevideo::kCVPixelBufferPixelFormatTypeKey;

} // namespace avfoundation
