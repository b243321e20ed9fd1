/*
 * Builds device inputs and answers port queries. `create` checks, in order, that a device was
 * given, that its media type is authorised, that its profile entry does not ask input creation to
 * fail, and that it is connected. It returns an AVFoundationErrorDomain NSError at the first
 * failing check, and only then builds the input and its ports. A microphone gets one audio port
 * per pick-up in its profile; a camera gets a single video port. The frame-duration override is
 * read and written under the input's own mutex, so the pump can read it while another thread sets
 * it.
 */
#include "platform/avfoundation/AVCaptureInput.h"

#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/DeviceProfile.h"

namespace avfoundation {

namespace {
constexpr const char* kAVFoundationErrorDomain = "AVFoundationErrorDomain";
constexpr long kAVErrorDeviceNotConnected = -11814;
constexpr long kAVErrorApplicationIsNotAuthorizedToUseDevice = -11852;
constexpr long kAVErrorDeviceInUseByAnotherApplication = -11804;
} // namespace

std::expected<std::shared_ptr<AVCaptureDeviceInput>, foundation::NSError> AVCaptureDeviceInput::create(
    const std::shared_ptr<AVCaptureDevice>& device)
{
    if (!device)
        return std::unexpected(foundation::NSError::withDescription(kAVFoundationErrorDomain, kAVErrorDeviceNotConnected,
            "Cannot Record: no capture device was given."));
    // Authorisation is checked before the failure switch and connection, so a refused camera
    // reports not-authorised even if it is also unplugged or set to fail.
    auto status = AVCaptureDevice::authorizationStatus(device->mediaType());
    if (status != AVAuthorizationStatus::authorized)
        return std::unexpected(foundation::NSError::withDescription(kAVFoundationErrorDomain,
            kAVErrorApplicationIsNotAuthorizedToUseDevice, "Cannot use " + device->localizedName() + ": access was not granted."));
    // Either the camera entry's or the microphone entry's failInput switch makes creation fail
    // with the in-use error.
    bool fails = (device->profileCamera() && device->profileCamera()->failInput)
        || (device->profileMicrophone() && device->profileMicrophone()->failInput);
    if (fails)
        return std::unexpected(foundation::NSError::withDescription(kAVFoundationErrorDomain,
            kAVErrorDeviceInUseByAnotherApplication, "Cannot use " + device->localizedName() + ": the device is in use."));
    if (!device->isConnected())
        return std::unexpected(foundation::NSError::withDescription(kAVFoundationErrorDomain, kAVErrorDeviceNotConnected,
            "Cannot use " + device->localizedName() + ": the device is not connected."));

    // The constructor is private, so std::make_shared cannot reach it; the input is built with new
    // inside this member instead.
    std::shared_ptr<AVCaptureDeviceInput> input(new AVCaptureDeviceInput(device));
    // Ports hold only a weak reference to their input, so the input owning its ports does not form
    // a cycle; a port's input() turns null once the input is destroyed.
    std::weak_ptr<AVCaptureInput> weak = input;
    if (const auto* mic = device->profileMicrophone()) {
        // Each port's source index is its place in the profile's port list (the third pick-up gets
        // 2); the audio pump uses it to choose that port's tone.
        for (std::size_t i = 0; i < mic->ports.size(); ++i)
            input->m_ports.push_back(std::make_shared<AVCaptureInputPort>(AVMediaType::audio, device->deviceType(),
                mic->ports[i].position, static_cast<int>(i), weak));
    } else {
        // A camera's single port has index 0 and takes the device's own position.
        input->m_ports.push_back(std::make_shared<AVCaptureInputPort>(AVMediaType::video, device->deviceType(),
            device->position(), 0, weak));
    }
    return input;
}

std::vector<std::shared_ptr<AVCaptureInputPort>> AVCaptureDeviceInput::ports(AVMediaType mediaType,
    AVCaptureDeviceType sourceDeviceType, AVCaptureDevicePosition sourceDevicePosition) const
{
    std::vector<std::shared_ptr<AVCaptureInputPort>> result;
    // Media type, source device type and source position must all match; no match gives an empty
    // vector.
    for (const auto& p : m_ports)
        if (p->mediaType() == mediaType && p->sourceDeviceType() == sourceDeviceType
            && p->sourceDevicePosition() == sourceDevicePosition)
            result.push_back(p);
    return result;
}

coremedia::CMTime AVCaptureDeviceInput::videoMinFrameDurationOverride() const
{
    std::lock_guard lock(m_mutex);
    return m_minFrameDurationOverride;
}

void AVCaptureDeviceInput::setVideoMinFrameDurationOverride(coremedia::CMTime duration)
{
    std::lock_guard lock(m_mutex);
    m_minFrameDurationOverride = duration;
}

} // namespace avfoundation
