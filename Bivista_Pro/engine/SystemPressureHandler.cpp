/*
 * Maps each pressure level to an action: serious and critical throttle the back camera unless a
 * recording runs, shutdown only prints, and nominal and fair do nothing.
 */
#include "Bivista_Pro/engine/SystemPressureHandler.h"

#include <string>

#include "VeRorere/CaptureDevices.h"
#include "platform/foundation/OSLog.h"

namespace bivista {

using avfoundation::AVCaptureSystemPressureLevel;

void SystemPressureHandler::handleSystemPressure(const avfoundation::AVCaptureSystemPressureState& state,
    bool isRecording, const std::shared_ptr<avfoundation::AVCaptureDeviceInput>& backCameraDeviceInput)
{
    switch (state.level) {
    case AVCaptureSystemPressureLevel::serious:
    case AVCaptureSystemPressureLevel::critical: {
        // A recording keeps the frame rate it started with; a change now would show in the movie.
        if (isRecording)
            return;
        foundation::printLine(std::string("WARNING: Reached elevated system pressure level: ")
            + avfoundation::toString(state.level) + ". Throttling frame rate.");
        // The warning is printed before this check, so a missing back input still leaves a trace
        // of the pressure.
        if (!backCameraDeviceInput)
            return;
        auto throttled = verorere::setFrameRate(*backCameraDeviceInput->device(), kThrottledMinFrameRate,
            kThrottledMaxFrameRate);
        // setFrameRate answers with a value or an error; a failed configuration lock leaves the
        // camera at its rate and only prints why.
        if (!throttled)
            foundation::printLine("Could not lock device for configuration: " + throttled.error().description());
        return;
    }
    case AVCaptureSystemPressureLevel::shutdown:
        foundation::printLine("Session stopped running due to system pressure level.");
        return;
    case AVCaptureSystemPressureLevel::nominal:
    case AVCaptureSystemPressureLevel::fair:
        return;
    }
}

} // namespace bivista
