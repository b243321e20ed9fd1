/*
 * The Rig's members do all the building as they are initialised, in declaration order: `fresh`
 * comes first, so the embedded default profile is installed before the session is made and the
 * devices are looked up. A test then calls `wire`, which adds inputs and outputs without automatic
 * connections, makes the Recorder the delegate of all four outputs, and joins one explicit
 * connection per port inside a single configuration. After `startRunning` and pumping or waiting,
 * `drain` lets queued deliveries finish before the test reads the Recorder, whose `from` picks out
 * one output's buffers.
 */
#pragma once
// A capture session wired by hand from the current profile, as the engine wires it: the back
// wide-angle camera and the front camera each to a video data output, the microphone's back and
// front ports each to an audio data output, every output with a recording delegate on its own
// queue.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/AVCaptureInput.h"
#include "platform/avfoundation/AVCaptureMultiCamSession.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/DispatchQueue.h"

namespace capture_testing {

using namespace avfoundation;

// One delegate call as it arrived: the output, buffer and connection are held by value, so a test
// can inspect them after the callback has returned.
struct Received {
    std::shared_ptr<AVCaptureOutput> output;
    coremedia::CMSampleBufferRef buffer;
    std::shared_ptr<AVCaptureConnection> connection;
};

// Video callbacks arrive on one queue and audio callbacks on another, so both lists are guarded by
// a single mutex.
class Recorder : public AVCaptureVideoDataOutputSampleBufferDelegate, public AVCaptureAudioDataOutputSampleBufferDelegate {
public:
    void captureOutput(const std::shared_ptr<AVCaptureOutput>& output, const coremedia::CMSampleBufferRef& buffer,
        const std::shared_ptr<AVCaptureConnection>& connection) override
    {
        std::lock_guard lock(mutex);
        received.push_back({output, buffer, connection});
    }
    void didDrop(const std::shared_ptr<AVCaptureOutput>& output, const coremedia::CMSampleBufferRef& buffer,
        const std::shared_ptr<AVCaptureConnection>& connection) override
    {
        std::lock_guard lock(mutex);
        dropped.push_back({output, buffer, connection});
    }
    // Returns a copy of the received entries for one output, in arrival order, matched by pointer
    // equality; it is empty when that output delivered nothing.
    std::vector<Received> from(const std::shared_ptr<AVCaptureOutput>& output) const
    {
        std::lock_guard lock(mutex);
        std::vector<Received> result;
        for (const auto& r : received)
            if (r.output == output)
                result.push_back(r);
        return result;
    }

    // Mutable so that the const `from` can lock it.
    mutable std::mutex mutex;
    std::vector<Received> received;
    // Buffers that an output reported as dropped rather than delivered, for example a late
    // picture.
    std::vector<Received> dropped;
};

// Fresh devices and a fresh audio session from the embedded default, whatever ran before.
inline bool freshDefaultProfile()
{
    // Returns true only so that it can run inside the Rig's member initialiser.
    DeviceProfile::install(DeviceProfile::embeddedDefault());
    return true;
}

struct Rig {
    // Wires against the embedded default, or against the profile installed now.
    explicit Rig(bool installDefault = true) : fresh(installDefault ? freshDefaultProfile() : false) {}

    // Declared before every other member, so its initialiser, and with it the profile install,
    // runs before the lookups below; with false, the profile installed now is used as it stands.
    bool fresh;
    std::shared_ptr<AVCaptureMultiCamSession> session = AVCaptureMultiCamSession::create();
    // May be null when the profile has no connected device of this kind; `wire` checks for that
    // before using it.
    std::shared_ptr<AVCaptureDevice> back = AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInWideAngleCamera,
        AVMediaType::video, AVCaptureDevicePosition::back);
    std::shared_ptr<AVCaptureDevice> front = AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInWideAngleCamera,
        AVMediaType::video, AVCaptureDevicePosition::front);
    std::shared_ptr<AVCaptureDevice> microphone = AVCaptureDevice::defaultDevice(AVMediaType::audio);
    std::shared_ptr<AVCaptureVideoDataOutput> backVideo = AVCaptureVideoDataOutput::create();
    std::shared_ptr<AVCaptureVideoDataOutput> frontVideo = AVCaptureVideoDataOutput::create();
    std::shared_ptr<AVCaptureAudioDataOutput> backAudio = AVCaptureAudioDataOutput::create();
    std::shared_ptr<AVCaptureAudioDataOutput> frontAudio = AVCaptureAudioDataOutput::create();
    // Left null until `wire` creates them.
    std::shared_ptr<AVCaptureConnection> backConnection, frontConnection, backAudioConnection, frontAudioConnection;
    // Both video outputs share this queue and both audio outputs share the audio queue.
    std::shared_ptr<foundation::DispatchQueue> videoQueue = foundation::DispatchQueue::create("test video");
    std::shared_ptr<foundation::DispatchQueue> audioQueue = foundation::DispatchQueue::create("test audio");
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    // Wires everything; false (with the reason in `problem`) when a step is refused.
    bool wire(std::string& problem)
    {
        if (!back || !front || !microphone) {
            problem = "a device is missing";
            return false;
        }
        auto backInput = AVCaptureDeviceInput::create(back);
        auto frontInput = AVCaptureDeviceInput::create(front);
        auto micInput = AVCaptureDeviceInput::create(microphone);
        if (!backInput || !frontInput || !micInput) {
            problem = "an input could not be made";
            return false;
        }
        // Every failure return after this point commits first, so the configuration is never left
        // open.
        session->beginConfiguration();
        // No automatic connections are made, so each port is joined to its output explicitly
        // below.
        for (const auto& input : {std::shared_ptr<AVCaptureInput>(*backInput), std::shared_ptr<AVCaptureInput>(*frontInput),
                 std::shared_ptr<AVCaptureInput>(*micInput)})
            session->addInputWithNoConnections(input);
        for (const auto& output : {std::shared_ptr<AVCaptureOutput>(backVideo), std::shared_ptr<AVCaptureOutput>(frontVideo),
                 std::shared_ptr<AVCaptureOutput>(backAudio), std::shared_ptr<AVCaptureOutput>(frontAudio)})
            session->addOutputWithNoConnections(output);
        // A test may replace these delegates after wiring, as the end-to-end test does with its
        // own reader.
        backVideo->setSampleBufferDelegate(recorder, videoQueue);
        frontVideo->setSampleBufferDelegate(recorder, videoQueue);
        backAudio->setSampleBufferDelegate(recorder, audioQueue);
        frontAudio->setSampleBufferDelegate(recorder, audioQueue);

        auto backPorts = (*backInput)->ports(AVMediaType::video, back->deviceType(), back->position());
        auto frontPorts = (*frontInput)->ports(AVMediaType::video, front->deviceType(), front->position());
        // The one microphone is asked twice, once per position, giving separate back and front
        // audio ports.
        auto micBack = (*micInput)->ports(AVMediaType::audio, microphone->deviceType(), AVCaptureDevicePosition::back);
        auto micFront = (*micInput)->ports(AVMediaType::audio, microphone->deviceType(), AVCaptureDevicePosition::front);
        if (backPorts.empty() || frontPorts.empty() || micBack.empty() || micFront.empty()) {
            problem = "a port is missing";
            session->commitConfiguration();
            return false;
        }
        // Only the first matching port of each kind is used.
        backConnection = AVCaptureConnection::create({backPorts.front()}, backVideo);
        frontConnection = AVCaptureConnection::create({frontPorts.front()}, frontVideo);
        backAudioConnection = AVCaptureConnection::create({micBack.front()}, backAudio);
        frontAudioConnection = AVCaptureConnection::create({micFront.front()}, frontAudio);
        // Stops at the first refused connection; the ones already added stay in the session.
        for (const auto& c : {backConnection, frontConnection, backAudioConnection, frontAudioConnection}) {
            if (!session->canAddConnection(c)) {
                problem = "a connection was refused";
                session->commitConfiguration();
                return false;
            }
            session->addConnection(c);
        }
        // Turns the pictures upright, so a 64 × 48 source arrives 48 wide and 64 high.
        backConnection->setVideoOrientation(AVCaptureVideoOrientation::portrait);
        frontConnection->setVideoOrientation(AVCaptureVideoOrientation::portrait);
        frontConnection->setAutomaticallyAdjustsVideoMirroring(false);
        frontConnection->setVideoMirrored(true);
        session->commitConfiguration();
        return true;
    }

    // Runs an empty block synchronously on each queue, so deliveries queued before this call have
    // run before the test reads the recorder.
    void drain()
    {
        videoQueue->sync([] {});
        audioQueue->sync([] {});
    }
};

} // namespace capture_testing
