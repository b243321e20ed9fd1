#pragma once
// Lowers the cost of a configured multi-camera session until the platform no longer reports its
// hardware cost or its system-pressure cost as too high (above 1.0), one step at a time: a smaller
// format for the front camera, a single camera in place of a dual one (system pressure only), a
// smaller format for the back camera, then ten frames per second less for the front and then the
// back camera. Each step prints what it did; when nothing is left to lower, the session keeps the
// costs it has.
//
// The loop is bounded: every step that reports a change must lower what the next pass reads (the
// frame-rate step reads the rate in effect, the input's override when one is set, which is what it
// writes), and a pass limit stops it even if a step keeps reporting changes that do not help.
//
// Runs on the camera session queue, after the set-up's configuration is committed; it changes
// formats and frame durations of the session's cameras under their configuration lock. Holds a
// reference to the session only for the duration of the object, which callers make for one run.

#include <cstdint>

#include "platform/avfoundation/AVCaptureInput.h"
#include "platform/avfoundation/AVCaptureMultiCamSession.h"
#include "platform/avfoundation/AVCaptureTypes.h"

namespace bivista {

class SessionCostReducer {
public:
    static constexpr float kMaxAcceptableCost = 1.0f;
    // A camera at or below this size is not made smaller.
    static constexpr std::int32_t kResolutionFloorWidth = 640;
    static constexpr std::int32_t kResolutionFloorHeight = 480;
    static constexpr double kFrameRateStep = 10.0;
    static constexpr double kMinimumFrameRate = 15.0;
    // Far more passes than the cameras have formats and frame-rate steps; reached only when a
    // step reports changes that do not lower anything.
    static constexpr int kMaxPasses = 256;

    explicit SessionCostReducer(avfoundation::AVCaptureMultiCamSession& session) : m_session(session) {}
    virtual ~SessionCostReducer() = default;
    SessionCostReducer(const SessionCostReducer&) = delete;
    SessionCostReducer& operator=(const SessionCostReducer&) = delete;

    // Repeats the steps until both costs are acceptable, no step changes anything, or the pass
    // limit is reached; the last two print "Unable to further reduce session cost.".
    void reduceSessionCostIfNeeded();

    // Each answers whether it changed something.
    virtual bool reduceResolution(avfoundation::AVCaptureDevicePosition position);
    virtual bool reduceDualToSingleCamera();
    virtual bool reduceFrameRate(avfoundation::AVCaptureDevicePosition position);

    // Frames per second the input runs its camera at: the input's override of the minimum frame
    // duration when one is set, else the device's active minimum frame duration. Zero when neither
    // is a positive, finite duration.
    static double frameRateInEffect(const avfoundation::AVCaptureDeviceInput& input);

private:
    avfoundation::AVCaptureMultiCamSession& m_session;
};

} // namespace bivista
