#pragma once
// A connection carries the media of one or more input ports to one output (a data output or a
// preview layer). Video connections turn and mirror the pictures they carry: what reaches the
// output really is rotated to `videoOrientation` and flipped left to right when mirrored.
// Audio connections have one channel per channel of their port, each with the level of the sound
// that passed last.
//
// Settings may be changed from any queue (usually the session queue) while the pump delivers on
// its own thread; a small mutex guards them. A connection made by `create` is not yet part of a
// session: `AVCaptureMultiCamSession::canAdd/add` does that.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/avfoundation/AVCaptureTypes.h"

namespace avfoundation {

class AVCaptureInputPort;
class AVCaptureOutput;
class AVCapturePreviewReceiver;
class AVCaptureVideoPreviewLayer;

// The level of one audio channel, in decibels of full scale (0 loudest, -160 silence).
class AVCaptureAudioChannel {
public:
    float averagePowerLevel() const { return m_average.load(); }
    // Called by the delivery with the levels of the buffer that passed.
    void updateLevels(float averageDecibels, float peakDecibels);

private:
    std::atomic<float> m_average{-160.f};
    std::atomic<float> m_peak{-160.f};
};

class AVCaptureConnection : public std::enable_shared_from_this<AVCaptureConnection> {
public:
    // A connection from `inputPorts` to a data output.
    static std::shared_ptr<AVCaptureConnection> create(std::vector<std::shared_ptr<AVCaptureInputPort>> inputPorts,
        const std::shared_ptr<AVCaptureOutput>& output);
    // A connection from one video port to a preview layer; it carries pictures to the layer's
    // receiver (AVCapturePreviewReceiver.h), which the layer registered when it was made.
    static std::shared_ptr<AVCaptureConnection> create(std::shared_ptr<AVCaptureInputPort> inputPort,
        const std::shared_ptr<AVCaptureVideoPreviewLayer>& layer);

    const std::vector<std::shared_ptr<AVCaptureInputPort>>& inputPorts() const { return m_inputPorts; }
    // The output or layer at the other end; null once it is gone.
    std::shared_ptr<AVCaptureOutput> output() const { return m_output.lock(); }
    std::shared_ptr<AVCaptureVideoPreviewLayer> videoPreviewLayer() const { return m_layer.lock(); }
    std::shared_ptr<AVCapturePreviewReceiver> previewReceiver() const { return m_previewReceiver.lock(); }
    // Video when the first port carries video, audio otherwise.
    AVMediaType mediaType() const { return m_mediaType; }

    bool isEnabled() const;
    void setEnabled(bool enabled);
    // Whether the connection is part of a session and its ports' inputs are too.
    bool isActive() const;

    AVCaptureVideoOrientation videoOrientation() const;
    void setVideoOrientation(AVCaptureVideoOrientation orientation);

    bool isVideoMirrored() const;
    // Setting the mirroring while it is adjusted automatically is a programming error (fatalError),
    // as on the phone.
    void setVideoMirrored(bool mirrored);
    bool automaticallyAdjustsVideoMirroring() const;
    void setAutomaticallyAdjustsVideoMirroring(bool automatic);

    // Stabilisation is supported when the source camera's active format supports some mode.
    AVCaptureVideoStabilizationMode preferredVideoStabilizationMode() const;
    void setPreferredVideoStabilizationMode(AVCaptureVideoStabilizationMode mode);
    // What the connection applies: the preferred mode when the format supports it (auto means
    // standard), off otherwise, and off while the connection is not active.
    AVCaptureVideoStabilizationMode activeVideoStabilizationMode() const;

    // One channel per channel of an audio connection's source; empty for video.
    const std::vector<std::shared_ptr<AVCaptureAudioChannel>>& audioChannels() const { return m_audioChannels; }

    // Session side: whether the connection is in a running graph.
    void setInSession(bool inSession);

private:
    bool isVideoOrientationSupported() const { return m_mediaType == AVMediaType::video; }
    bool isVideoMirroringSupported() const { return m_mediaType == AVMediaType::video; }
    AVCaptureConnection() = default;
    void initialise(std::vector<std::shared_ptr<AVCaptureInputPort>> ports);

    std::vector<std::shared_ptr<AVCaptureInputPort>> m_inputPorts;
    std::weak_ptr<AVCaptureOutput> m_output;
    std::weak_ptr<AVCaptureVideoPreviewLayer> m_layer;
    std::weak_ptr<AVCapturePreviewReceiver> m_previewReceiver;
    AVMediaType m_mediaType = AVMediaType::video;
    std::vector<std::shared_ptr<AVCaptureAudioChannel>> m_audioChannels;

    mutable std::mutex m_mutex; // guards the settings below
    bool m_enabled = true;
    bool m_inSession = false;
    AVCaptureVideoOrientation m_orientation = AVCaptureVideoOrientation::landscapeRight;
    bool m_mirrored = false;
    bool m_automaticMirroring = true;
    AVCaptureVideoStabilizationMode m_preferredStabilization = AVCaptureVideoStabilizationMode::off;
};

} // namespace avfoundation
