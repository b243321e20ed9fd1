#pragma once
// The reaction of the capture session to the back camera's system-pressure state: at a serious or
// critical level, unless a recording is running, the back camera is held at 15 to 20 frames per
// second; at shutdown the platform stops the session and only a line is printed. Nothing raises
// the frame rate again when the pressure falls, and the front camera is never throttled.
//
// Runs on the thread on which the platform reports the state (not the session queue) and locks
// the back device there; the caller passes the recording flag and the back input it reads.

#include <memory>

#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/AVCaptureInput.h"

namespace bivista {

struct SystemPressureHandler {
    static constexpr int kThrottledMinFrameRate = 15;
    static constexpr int kThrottledMaxFrameRate = 20;

    // `backCameraDeviceInput` may be null (no back camera configured): then only the line is
    // printed.
    static void handleSystemPressure(const avfoundation::AVCaptureSystemPressureState& state, bool isRecording,
        const std::shared_ptr<avfoundation::AVCaptureDeviceInput>& backCameraDeviceInput);
};

} // namespace bivista
