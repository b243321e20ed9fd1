/*
 * Lowers a multi-camera session's cost one step at a time until both its system-pressure cost and
 * its hardware cost are within kMaxAcceptableCost, or until no step is left. Each pass re-reads
 * both costs and applies at most one change, tried in a fixed order: front resolution, then dual
 * to single camera (only when the hardware cost is within the limit), back resolution, front frame
 * rate and back frame rate. Each reducer searches the session's connections for a matching port
 * and changes that port's device input or device under a configuration lock.
 */
#include "Bivista_Pro/engine/SessionCostReducer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/avfoundation/AVCaptureConnection.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/PropertyList.h"

namespace bivista {

using avfoundation::AVCaptureConnection;
using avfoundation::AVCaptureDeviceInput;
using avfoundation::AVCaptureDevicePosition;
using avfoundation::AVCaptureDeviceType;
using avfoundation::AVCaptureInputPort;
using avfoundation::AVMediaType;

namespace {

constexpr const char* kUnableToReduce = "Unable to further reduce session cost.";

std::shared_ptr<AVCaptureDeviceInput> deviceInputOf(const AVCaptureInputPort& port)
{
    return std::dynamic_pointer_cast<AVCaptureDeviceInput>(port.input());
}

void printLockFailure(const foundation::NSError& error)
{
    foundation::printLine("Could not lock device for configuration: " + error.description());
}

// The rate is timescale / value, so a minimum frame duration of 1/30 s gives 30. A duration that
// is not numeric, or whose value or timescale is zero or negative, gives 0.
double rateOf(coremedia::CMTime duration)
{
    if (!duration.isNumeric() || duration.value <= 0 || duration.timescale <= 0)
        return 0;
    return static_cast<double>(duration.timescale) / static_cast<double>(duration.value);
}

} // namespace

double SessionCostReducer::frameRateInEffect(const AVCaptureDeviceInput& input)
{
    // An override takes precedence only when it gives a positive rate; otherwise the device's
    // active minimum frame duration decides.
    if (double overridden = rateOf(input.videoMinFrameDurationOverride()); overridden > 0)
        return overridden;
    return rateOf(input.device()->activeVideoMinFrameDuration());
}

void SessionCostReducer::reduceSessionCostIfNeeded()
{
    // Costs are read again on each pass, so the loop returns as soon as one change is enough. The
    // message below is printed both when no change is possible and when kMaxPasses passes did not
    // bring the costs down.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool pressure = m_session.systemPressureCost() > kMaxAcceptableCost;
        bool hardware = m_session.hardwareCost() > kMaxAcceptableCost;
        if (!pressure && !hardware)
            return;

        bool changed = false;
        // When the hardware cost is over the limit, the camera switch is not tried in this step.
        if (hardware)
            changed = reduceResolution(AVCaptureDevicePosition::front);
        else
            changed = reduceResolution(AVCaptureDevicePosition::front) || reduceDualToSingleCamera();
        // || stops at the first reducer that returns true, so each pass makes one change at most.
        if (!changed)
            changed = reduceResolution(AVCaptureDevicePosition::back) || reduceFrameRate(AVCaptureDevicePosition::front)
                || reduceFrameRate(AVCaptureDevicePosition::back);
        if (!changed)
            break;
    }
    foundation::printLine(kUnableToReduce);
}

bool SessionCostReducer::reduceResolution(AVCaptureDevicePosition position)
{
    for (const auto& connection : m_session.connections()) {
        for (const auto& port : connection->inputPorts()) {
            // The first video port from `position` decides the result; ports from other positions
            // and other media are skipped.
            if (port->mediaType() != AVMediaType::video || port->sourceDevicePosition() != position)
                continue;
            auto input = deviceInputOf(*port);
            // A port whose input is not a device input ends the search with no change.
            if (!input)
                return false;
            const auto& device = input->device();
            auto active = device->activeFormat();
            if (!active)
                continue;
            auto [width, height] = active->dimensions;
            // A format already at or below the floor in both width and height ends the search;
            // nothing smaller is tried.
            if (width <= kResolutionFloorWidth && height <= kResolutionFloorHeight)
                return false;

            const auto& formats = device->formats();
            auto found = std::find(formats.begin(), formats.end(), active);
            // When the active format is missing from the list, or is the first entry, no earlier
            // format exists, so the next port is tried.
            if (found == formats.end() || found == formats.begin())
                continue;
            // Walks back from the active format and takes the nearest earlier format that supports
            // multi-camera and is narrower or shorter. Example: from 1920x1080, a 1920x1440 entry
            // is skipped and a 1280x720 entry is chosen.
            for (auto it = found; it != formats.begin();) {
                const auto& candidate = *--it;
                auto dims = candidate->dimensions;
                if (!candidate->isMultiCamSupported || (dims.width >= width && dims.height >= height))
                    continue;
                // The format may be changed only while the device is locked for configuration; a
                // lock failure ends the search with no change.
                if (auto locked = device->lockForConfiguration(); !locked) {
                    printLockFailure(locked.error());
                    return false;
                }
                device->setActiveFormat(candidate);
                device->unlockForConfiguration();
                foundation::printLine("reduced width = " + std::to_string(dims.width) + ", reduced height = "
                    + std::to_string(dims.height));
                return true;
            }
        }
    }
    return false;
}

bool SessionCostReducer::reduceDualToSingleCamera()
{
    bool result = false;
    for (const auto& connection : m_session.connections()) {
        for (const auto& port : connection->inputPorts()) {
            // Only ports from a dual camera are considered; their whole connection is replaced by
            // one on the wide-angle port of the same input and position.
            if (port->sourceDeviceType() != AVCaptureDeviceType::builtInDualCamera)
                continue;
            foundation::printLine("Changing input from dual to single camera");
            auto input = deviceInputOf(*port);
            if (!input)
                return false;
            auto widePorts = input->ports(AVMediaType::video, AVCaptureDeviceType::builtInWideAngleCamera,
                input->device()->position());
            if (widePorts.empty())
                return false;

            std::shared_ptr<AVCaptureConnection> replacement;
            // A preview connection is rebuilt to the same layer and an output connection to the
            // same output; a connection with neither is left alone.
            if (auto layer = connection->videoPreviewLayer())
                replacement = AVCaptureConnection::create(widePorts.front(), layer);
            else if (auto output = connection->output())
                replacement = AVCaptureConnection::create({widePorts.front()}, output);
            if (!replacement)
                continue;

            // The removal and the addition happen inside one configuration, so the session applies
            // them together.
            m_session.beginConfiguration();
            m_session.removeConnection(connection);
            if (m_session.canAddConnection(replacement)) {
                m_session.addConnection(replacement);
                m_session.commitConfiguration();
                result = true;
                break; // the old connection is gone; its other ports go with it
            }
            foundation::printLine("Could not add new connection to the session");
            // Put the old connection back, so that the camera does not lose its output.
            if (m_session.canAddConnection(connection))
                m_session.addConnection(connection);
            m_session.commitConfiguration();
            return false;
        }
    }
    return result;
}

bool SessionCostReducer::reduceFrameRate(AVCaptureDevicePosition position)
{
    for (const auto& connection : m_session.connections()) {
        for (const auto& port : connection->inputPorts()) {
            if (port->mediaType() != AVMediaType::video || port->sourceDevicePosition() != position)
                continue;
            auto input = deviceInputOf(*port);
            if (!input)
                return false;
            // When rateOf gave 0, the result is below kMinimumFrameRate, so an unreadable duration
            // stops the search with no change.
            double rate = frameRateInEffect(*input) - kFrameRateStep;
            if (!std::isfinite(rate) || rate < kMinimumFrameRate)
                return false;
            const auto& device = input->device();
            if (auto locked = device->lockForConfiguration(); !locked) {
                printLockFailure(locked.error());
                return false;
            }
            // The timescale is the rate converted to an integer, which drops the fraction: 27.5
            // becomes a duration of 1/27 s.
            input->setVideoMinFrameDurationOverride(coremedia::CMTimeMake(1, static_cast<coremedia::CMTimeScale>(rate)));
            device->unlockForConfiguration();
            foundation::printLine("reduced fps = " + foundation::textForm(foundation::PropertyList(rate)));
            return true;
        }
    }
    return false;
}

} // namespace bivista
