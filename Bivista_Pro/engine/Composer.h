#pragma once
// Composes every back-camera frame with the latest front-camera frame and feeds the preview, the
// movie writers and the photo path. It is the sample-buffer delegate of the four capture data
// outputs (back and front video, back and front microphone): a delivery only checks
// `renderingEnabled` and hops to the serial "Composer queue", where routing, composition,
// rendering and the writes run in delivery order.
//
// Per back frame: compose the back picture with the last front frame by the current layout and
// hand the result to the delegate on the main queue (the live preview); while recording or taking
// a photo, render the picture meant for saving into a buffer of the output pool and feed the
// recording branch and the photo branch from that one frame. A front frame serves one back frame
// only while recording or shooting (it is invalidated once used); otherwise it serves every back
// frame until the next one arrives. Every per-frame failure ends that frame silently.
//
// Threads: the camera screen writes the request flags, `videoOrientation`, `composerPhotoTaken`,
// `renderingEnabled`, `delegate` and `compositeFrame` from the main thread and the session queue
// writes `isRecording`, so those are atomic or guarded by a small mutex; everything else belongs
// to the Composer queue (tests reach it with queue()->sync). Made with `create`, held by the
// CameraManager as std::shared_ptr; the outputs and queued work hold it weakly.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Bivista_Pro/engine/CameraError.h"
#include "Bivista_Pro/engine/LayoutComposition.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/MediaOutput.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/avfoundation/AVCaptureTypes.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/corelocation/CLLocation.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/corevideo/CVPixelBufferPool.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/uikit/UIDeviceOrientation.h"

namespace bivista {

class MultiMovieRecorder;

// Receives the composed preview pictures, on the main queue. Held weakly.
class ComposerDelegate {
public:
    virtual ~ComposerDelegate() = default;
    virtual void didUpdateCompositeFrame(const CIImage& image) = 0;
};

class Composer : public avfoundation::AVCaptureVideoDataOutputSampleBufferDelegate,
                 public avfoundation::AVCaptureAudioDataOutputSampleBufferDelegate,
                 public std::enable_shared_from_this<Composer> {
public:
    using PhotoResult = std::expected<std::vector<foundation::Data>, CameraError>;
    using PhotoCallback = std::function<void(const PhotoResult&)>;
    using SampleBuffers = std::vector<coremedia::CMSampleBufferRef>;

    // `loader` finds the mask and frame pictures (the application's assets unless a test says).
    static std::shared_ptr<Composer> create(std::shared_ptr<coreimage::CIContext> ciContext, const LayoutManager& layoutManager,
        LayoutComposition::AssetLoader loader = &LayoutComposition::loadMainBundleAsset);
    ~Composer() override;
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;

    // --- Owned by the Composer queue ---
    const std::shared_ptr<MultiMovieRecorder>& movieRecorder() const { return m_movieRecorder; }
    void setMovieRecorder(std::shared_ptr<MultiMovieRecorder> recorder) { m_movieRecorder = std::move(recorder); }
    const std::vector<MediaOutput>& currentVideoRecordingOutputs() const { return m_currentVideoRecordingOutputs; }
    void setCurrentVideoRecordingOutputs(std::vector<MediaOutput> outputs) { m_currentVideoRecordingOutputs = std::move(outputs); }
    const std::optional<corelocation::CLLocation>& currentVideoRecordingLocation() const { return m_currentVideoRecordingLocation; }
    void setCurrentVideoRecordingLocation(std::optional<corelocation::CLLocation> location) { m_currentVideoRecordingLocation = std::move(location); }
    const coremedia::CMSampleBufferRef& currentFrontCameraSampleBuffer() const { return m_currentFrontCameraSampleBuffer; }
    const SampleBuffers& currentFrontAudioSampleBuffers() const { return m_currentFrontAudioSampleBuffers; }
    const SampleBuffers& currentBackAudioSampleBuffers() const { return m_currentBackAudioSampleBuffers; }
    std::optional<coremedia::CMTime> lastVideoRecordedEndTime() const { return m_lastVideoRecordedEndTime; }
    std::optional<coremedia::CMTime> lastAudioRecordedEndTime() const { return m_lastAudioRecordedEndTime; }
    std::optional<coremedia::CMTime> offset() const { return m_offset; }
    const std::shared_ptr<corevideo::CVPixelBufferPool>& outputPixelBufferPool() const { return m_outputPixelBufferPool; }

    // --- Set by the CameraManager right after creation; readable anywhere ---
    std::shared_ptr<avfoundation::AVCaptureVideoDataOutput> backCameraVideoDataOutput() const;
    void setBackCameraVideoDataOutput(std::shared_ptr<avfoundation::AVCaptureVideoDataOutput> output);
    std::shared_ptr<avfoundation::AVCaptureVideoDataOutput> frontCameraVideoDataOutput() const;
    void setFrontCameraVideoDataOutput(std::shared_ptr<avfoundation::AVCaptureVideoDataOutput> output);
    std::shared_ptr<avfoundation::AVCaptureAudioDataOutput> backMicrophoneAudioDataOutput() const;
    void setBackMicrophoneAudioDataOutput(std::shared_ptr<avfoundation::AVCaptureAudioDataOutput> output);
    std::shared_ptr<avfoundation::AVCaptureAudioDataOutput> frontMicrophoneAudioDataOutput() const;
    void setFrontMicrophoneAudioDataOutput(std::shared_ptr<avfoundation::AVCaptureAudioDataOutput> output);

    // --- Shared with the main thread and the session queue ---
    avfoundation::AVCaptureVideoOrientation videoOrientation() const { return m_videoOrientation.load(); }
    void setVideoOrientation(avfoundation::AVCaptureVideoOrientation orientation) { m_videoOrientation.store(orientation); }
    bool isRecording() const { return m_isRecording.load(); }
    void setIsRecording(bool recording) { m_isRecording.store(recording); }
    bool isShootingPhoto() const { return m_isShootingPhoto.load(); }
    void setIsShootingPhoto(bool shooting) { m_isShootingPhoto.store(shooting); }
    bool renderingEnabled() const { return m_renderingEnabled.load(); }
    void setRenderingEnabled(bool enabled) { m_renderingEnabled.store(enabled); }
    PhotoCallback composerPhotoTaken() const;
    void setComposerPhotoTaken(PhotoCallback callback);
    std::shared_ptr<ComposerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ComposerDelegate> delegate);
    // The last composed preview picture. Setting a picture tells the delegate on the main queue;
    // setting none tells nobody.
    std::optional<CIImage> compositeFrame() const;
    void setCompositeFrame(std::optional<CIImage> frame);

    const std::shared_ptr<coreimage::CIContext>& ciContext() const { return m_ciContext; }
    const std::shared_ptr<foundation::DispatchQueue>& queue() const { return m_queue; }
    const LayoutManager& layoutManager() const { return m_layoutManager; }

    // Recording control (session queue). Clears the pairing and timing state (Composer queue).
    void resetSyncState();

    // Photo branch: takes the pictures of one frame. Clears the request at once; encoding and
    // saving come with the photo path.
    virtual void savePhotos(const std::vector<CIImage>& pictures);

    // The composition by the current layout (Composer queue).
    CIImage composeSideBySide(const CIImage& back, const CIImage& front) { return m_composition.composeSideBySide(back, front); }
    CIImage composePictureInPicture(const CIImage& back, const CIImage& front) { return m_composition.composePictureInPicture(back, front); }
    const CIImage& roundRectMask() { return m_composition.roundRectMask(); }
    const CIImage& roundRectFrame() { return m_composition.roundRectFrame(); }
    const CIImage& roundSquareMask() { return m_composition.roundSquareMask(); }
    const CIImage& roundSquareFrame() { return m_composition.roundSquareFrame(); }
    const CIImage& circleMask() { return m_composition.circleMask(); }
    const CIImage& circleFrame() { return m_composition.circleFrame(); }

    // Delivery entry of all four outputs (their capture queues). The connection is not used.
    void captureOutput(const std::shared_ptr<avfoundation::AVCaptureOutput>& output,
        const coremedia::CMSampleBufferRef& sampleBuffer,
        const std::shared_ptr<avfoundation::AVCaptureConnection>& connection) override;
    // Dropped frames are not counted or reported.
    void didDrop(const std::shared_ptr<avfoundation::AVCaptureOutput>&, const coremedia::CMSampleBufferRef&,
        const std::shared_ptr<avfoundation::AVCaptureConnection>&) override {}

    // Routing, audio queueing and the per-frame pipeline (Composer queue).
    void handleSampleBuffer(const coremedia::CMSampleBufferRef& sampleBuffer,
        const std::shared_ptr<avfoundation::AVCaptureOutput>& output);
    void queueAudioSampleBuffer(const coremedia::CMSampleBufferRef& sampleBuffer,
        const std::shared_ptr<avfoundation::AVCaptureOutput>& output);
    void composeBackFrame(const coremedia::CMSampleBufferRef& backSampleBuffer);

protected:
    Composer(std::shared_ptr<coreimage::CIContext> ciContext, const LayoutManager& layoutManager,
        LayoutComposition::AssetLoader loader);

    // Recording branch, called by the pipeline in this order for each recorded frame (Composer
    // queue). They write nothing until the movie writers are wired to them.
    virtual void compensateDrift(coremedia::CMTime currentVideoTime);
    virtual void writeVideo(const coremedia::CMSampleBufferRef& sampleBuffer, MediaOutput output);
    virtual void writeAudio(coremedia::CMTime currentVideoTime);

private:
    CIImage compose(const CIImage& back, const CIImage& front);
    // The output pool for frames of `format`, made again when the size or pixel format changes.
    std::shared_ptr<corevideo::CVPixelBufferPool> poolFor(const coremedia::CMFormatDescriptionRef& format);

    std::shared_ptr<MultiMovieRecorder> m_movieRecorder;
    mutable std::mutex m_outputsMutex; // guards the four outputs
    std::shared_ptr<avfoundation::AVCaptureVideoDataOutput> m_backCameraVideoDataOutput;
    std::shared_ptr<avfoundation::AVCaptureVideoDataOutput> m_frontCameraVideoDataOutput;
    std::shared_ptr<avfoundation::AVCaptureAudioDataOutput> m_backMicrophoneAudioDataOutput;
    std::shared_ptr<avfoundation::AVCaptureAudioDataOutput> m_frontMicrophoneAudioDataOutput;
    std::atomic<avfoundation::AVCaptureVideoOrientation> m_videoOrientation{avfoundation::AVCaptureVideoOrientation::portrait};
    std::vector<MediaOutput> m_currentVideoRecordingOutputs{MediaOutput::composite};
    std::optional<corelocation::CLLocation> m_currentVideoRecordingLocation;
    coremedia::CMSampleBufferRef m_currentFrontCameraSampleBuffer;
    SampleBuffers m_currentFrontAudioSampleBuffers;
    SampleBuffers m_currentBackAudioSampleBuffers;
    std::optional<coremedia::CMTime> m_lastVideoRecordedEndTime;
    std::optional<coremedia::CMTime> m_lastAudioRecordedEndTime;
    std::optional<coremedia::CMTime> m_offset;
    const std::shared_ptr<coreimage::CIContext> m_ciContext;
    mutable std::mutex m_sharedMutex; // guards the three below
    std::optional<CIImage> m_compositeFrame;
    std::weak_ptr<ComposerDelegate> m_delegate;
    PhotoCallback m_composerPhotoTaken;
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
    const LayoutManager& m_layoutManager;
    std::atomic<bool> m_isRecording{false};
    std::atomic<bool> m_isShootingPhoto{false};
    std::shared_ptr<corevideo::CVPixelBufferPool> m_outputPixelBufferPool;
    coremedia::CMFormatDescriptionRef m_poolFormat; // the format the pool was made for
    std::atomic<bool> m_renderingEnabled{true};
    LayoutComposition m_composition; // the masks and frames, loaded on first use
};

} // namespace bivista
