/*
 * Capture connections attach either a data output or a preview layer with its receiver, both by
 * weak reference, and initialise fixes the ports, media type, audio channels and default mirroring
 * once. Each settings accessor locks m_mutex for its read or write, so a delivery thread and a
 * configuring queue can use them at the same time. Video-only settings are silently ignored on
 * audio connections. activeVideoStabilizationMode combines the connection's state with the source
 * camera's active format.
 */
#include "platform/avfoundation/AVCaptureConnection.h"

#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/AVCaptureInput.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/avfoundation/AVCapturePreviewReceiver.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/NSError.h"

namespace avfoundation {

// Each level is its own atomic store, so a reader may see the average of one buffer with the peak
// of another.
void AVCaptureAudioChannel::updateLevels(float averageDecibels, float peakDecibels)
{
    m_average.store(averageDecibels);
    m_peak.store(peakDecibels);
}

std::shared_ptr<AVCaptureConnection> AVCaptureConnection::create(std::vector<std::shared_ptr<AVCaptureInputPort>> inputPorts,
    const std::shared_ptr<AVCaptureOutput>& output)
{
    // The connection is built with new because the constructor is private, which std::make_shared
    // cannot reach.
    std::shared_ptr<AVCaptureConnection> connection(new AVCaptureConnection());
    connection->m_output = output;
    connection->initialise(std::move(inputPorts));
    return connection;
}

std::shared_ptr<AVCaptureConnection> AVCaptureConnection::create(std::shared_ptr<AVCaptureInputPort> inputPort,
    const std::shared_ptr<AVCaptureVideoPreviewLayer>& layer)
{
    std::shared_ptr<AVCaptureConnection> connection(new AVCaptureConnection());
    connection->m_layer = layer;
    connection->m_previewReceiver = AVCapturePreviewReceiver::receiverFor(layer.get());
    connection->initialise({std::move(inputPort)});
    return connection;
}

void AVCaptureConnection::initialise(std::vector<std::shared_ptr<AVCaptureInputPort>> ports)
{
    // Null ports are dropped first, so front() below refers to a real port whenever the list is
    // not empty. With no ports left the connection counts as video.
    std::erase(ports, nullptr);
    m_inputPorts = std::move(ports);
    m_mediaType = m_inputPorts.empty() ? AVMediaType::video : m_inputPorts.front()->mediaType();
    if (m_mediaType == AVMediaType::audio) {
        // The channel count is the profile microphone's channels when the first port's input is a
        // device input backed by one, and 1 otherwise; a count of 0 or less gives no channels.
        int channels = 1;
        if (auto input = std::dynamic_pointer_cast<AVCaptureDeviceInput>(m_inputPorts.front()->input()))
            if (const auto* mic = input->device()->profileMicrophone())
                channels = mic->channels;
        for (int i = 0; i < channels; ++i)
            m_audioChannels.push_back(std::make_shared<AVCaptureAudioChannel>());
    } else if (!m_inputPorts.empty()) {
        // A front camera is mirrored by default, as a mirror would show the user.
        m_mirrored = m_inputPorts.front()->sourceDevicePosition() == AVCaptureDevicePosition::front;
    }
}

bool AVCaptureConnection::isEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

void AVCaptureConnection::setEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

bool AVCaptureConnection::isActive() const
{
    std::lock_guard lock(m_mutex);
    return m_inSession && m_enabled;
}

void AVCaptureConnection::setInSession(bool inSession)
{
    std::lock_guard lock(m_mutex);
    m_inSession = inSession;
}

AVCaptureVideoOrientation AVCaptureConnection::videoOrientation() const
{
    std::lock_guard lock(m_mutex);
    return m_orientation;
}

void AVCaptureConnection::setVideoOrientation(AVCaptureVideoOrientation orientation)
{
    // The media type is fixed in initialise, so this check needs no lock.
    if (!isVideoOrientationSupported())
        return;
    std::lock_guard lock(m_mutex);
    m_orientation = orientation;
}

bool AVCaptureConnection::isVideoMirrored() const
{
    std::lock_guard lock(m_mutex);
    return m_mirrored;
}

void AVCaptureConnection::setVideoMirrored(bool mirrored)
{
    // The media-type check comes first, so an audio connection never reaches the fatal error.
    if (!isVideoMirroringSupported())
        return;
    std::lock_guard lock(m_mutex);
    if (m_automaticMirroring)
        foundation::fatalError("Cannot set the video mirroring of a connection while it is adjusted automatically");
    m_mirrored = mirrored;
}

bool AVCaptureConnection::automaticallyAdjustsVideoMirroring() const
{
    std::lock_guard lock(m_mutex);
    return m_automaticMirroring;
}

void AVCaptureConnection::setAutomaticallyAdjustsVideoMirroring(bool automatic)
{
    std::lock_guard lock(m_mutex);
    m_automaticMirroring = automatic;
    // Turning automatic adjustment on re-derives the mirroring from the first port's position at
    // once. Turning it off keeps the current mirroring.
    if (automatic && !m_inputPorts.empty())
        m_mirrored = m_inputPorts.front()->sourceDevicePosition() == AVCaptureDevicePosition::front;
}

namespace {
// Returns null when there are no ports or the first port's input is not a device input.
AVCaptureDeviceFormatRef sourceFormat(const std::vector<std::shared_ptr<AVCaptureInputPort>>& ports)
{
    if (ports.empty())
        return nullptr;
    auto input = std::dynamic_pointer_cast<AVCaptureDeviceInput>(ports.front()->input());
    return input ? input->device()->activeFormat() : nullptr;
}
} // namespace

AVCaptureVideoStabilizationMode AVCaptureConnection::preferredVideoStabilizationMode() const
{
    std::lock_guard lock(m_mutex);
    return m_preferredStabilization;
}

void AVCaptureConnection::setPreferredVideoStabilizationMode(AVCaptureVideoStabilizationMode mode)
{
    std::lock_guard lock(m_mutex);
    m_preferredStabilization = mode;
}

// The preferred mode and the active state are read under separate locks. Auto is mapped to
// standard before the support check. Example: preferred auto on a format listing standard gives
// standard; on a format whose list lacks standard it gives off.
AVCaptureVideoStabilizationMode AVCaptureConnection::activeVideoStabilizationMode() const
{
    auto preferred = preferredVideoStabilizationMode();
    if (!isActive() || preferred == AVCaptureVideoStabilizationMode::off)
        return AVCaptureVideoStabilizationMode::off;
    auto format = sourceFormat(m_inputPorts);
    if (!format)
        return AVCaptureVideoStabilizationMode::off;
    if (preferred == AVCaptureVideoStabilizationMode::auto_)
        preferred = AVCaptureVideoStabilizationMode::standard;
    return format->isVideoStabilizationModeSupported(preferred) ? preferred : AVCaptureVideoStabilizationMode::off;
}

} // namespace avfoundation
