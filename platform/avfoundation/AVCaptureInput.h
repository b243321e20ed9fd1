#pragma once
// The inputs of a capture session. A device input wraps one capture device and offers its ports:
// a camera has one video port; a microphone has one audio port per pick-up direction of its
// profile (the built-in microphone: omnidirectional, back and front), each with its own source
// position. Connections are made from ports (AVCaptureConnection.h).
//
// Creating a device input can fail (the profile's failure switch, a camera that cannot be opened,
// access to the camera refused): the error is an NSError in AVFoundationErrorDomain.

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avfoundation/AVCaptureTypes.h"
#include "platform/coremedia/CMTime.h"
#include "platform/foundation/NSError.h"

namespace avfoundation {

class AVCaptureDevice;
class AVCaptureInput;

class AVCaptureInputPort {
public:
    AVMediaType mediaType() const { return m_mediaType; }
    AVCaptureDeviceType sourceDeviceType() const { return m_deviceType; }
    AVCaptureDevicePosition sourceDevicePosition() const { return m_position; }
    // The input that owns the port; null once that input is gone.
    std::shared_ptr<AVCaptureInput> input() const { return m_input.lock(); }
    // Which of the source's pick-ups (or cameras) the port carries, in the profile's order.
    int sourceIndex() const { return m_sourceIndex; }

    bool isEnabled() const { return m_enabled.load(); }
    void setEnabled(bool enabled) { m_enabled.store(enabled); }

    AVCaptureInputPort(AVMediaType mediaType, AVCaptureDeviceType deviceType, AVCaptureDevicePosition position,
        int sourceIndex, std::weak_ptr<AVCaptureInput> input)
        : m_mediaType(mediaType), m_deviceType(deviceType), m_position(position), m_sourceIndex(sourceIndex),
          m_input(std::move(input))
    {
    }

private:
    AVMediaType m_mediaType;
    AVCaptureDeviceType m_deviceType;
    AVCaptureDevicePosition m_position;
    int m_sourceIndex;
    std::weak_ptr<AVCaptureInput> m_input;
    std::atomic<bool> m_enabled{true};
};

class AVCaptureInput : public std::enable_shared_from_this<AVCaptureInput> {
public:
    virtual ~AVCaptureInput() = default;
    const std::vector<std::shared_ptr<AVCaptureInputPort>>& ports() const { return m_ports; }

protected:
    AVCaptureInput() = default;
    std::vector<std::shared_ptr<AVCaptureInputPort>> m_ports;
};

class AVCaptureDeviceInput final : public AVCaptureInput {
public:
    static std::expected<std::shared_ptr<AVCaptureDeviceInput>, foundation::NSError> create(
        const std::shared_ptr<AVCaptureDevice>& device);

    const std::shared_ptr<AVCaptureDevice>& device() const { return m_device; }

    // The ports of a media type whose source is of that device type and position.
    std::vector<std::shared_ptr<AVCaptureInputPort>> ports(AVMediaType mediaType, AVCaptureDeviceType sourceDeviceType,
        AVCaptureDevicePosition sourceDevicePosition) const;
    using AVCaptureInput::ports;

    // An override of the device's active minimum frame duration for as long as the input is in a
    // session (invalid: none). A camera then delivers at most at 1/duration frames per second.
    coremedia::CMTime videoMinFrameDurationOverride() const;
    void setVideoMinFrameDurationOverride(coremedia::CMTime duration);

private:
    explicit AVCaptureDeviceInput(std::shared_ptr<AVCaptureDevice> device) : m_device(std::move(device)) {}

    std::shared_ptr<AVCaptureDevice> m_device;
    mutable std::mutex m_mutex;
    coremedia::CMTime m_minFrameDurationOverride = coremedia::kCMTimeInvalid;
};

} // namespace avfoundation
