#pragma once
// Composes every back-camera frame with the latest front-camera frame and feeds the preview, the
// movie writers and the photo path. It is the sample-buffer delegate of the four capture data
// outputs (back and front video, back and front microphone): a delivery only checks
// `renderingEnabled` and hops to the serial "Composer queue", where routing, composition,
// rendering and the writes run in delivery order.
//
// A back frame is composed with the last front frame by the current layout and the result handed
// to the delegate on the main queue (the live preview). While recording or taking a photo, the
// picture meant for saving is rendered once into a buffer of the output pool, and the recording
// branch and the photo branch are both fed from that one frame; when that picture is the preview's
// own (the front picture kept mirrored), the preview gets the rendered buffer in place of the
// recipe, so the preview only scales it. A front frame serves one back
// frame only while recording or shooting (it is invalidated once used); otherwise it serves every
// back frame until the next one arrives. Every per-frame failure ends that frame silently.
//
// What the frame path reads besides the frames is held in lock-free atomics kept current by their
// owners: the layout (LayoutManager) and the saving choices (SavingSettings). It never reads the
// preferences, whose writes wait for the disk.
//
// Threads: the camera screen writes the request flags, `videoOrientation`, `composerPhotoTaken`,
// `renderingEnabled`, `delegate` and `compositeFrame` from the main thread and the session queue
// writes `isRecording`, so those are atomic or guarded by a small mutex; everything else belongs
// to the Composer queue and checks it (tests reach it with queue()->sync). Made with `create`,
// held by the CameraManager as std::shared_ptr; it holds the layout and the settings it reads the
// same way, and the outputs, queued work and every completion hold it weakly.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Bivista_Pro/engine/CameraError.h"
#include "Bivista_Pro/engine/LayoutComposition.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/MediaOutput.h"
#include "Bivista_Pro/engine/MovieRecorder.h"
#include "Bivista_Pro/engine/RecordingAccount.h"
#include "Bivista_Pro/engine/SavingSettings.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/avfoundation/AVCaptureTypes.h"
#include "platform/avfoundation/CGAffineTransform.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/corelocation/CLLocation.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/corevideo/CVPixelBufferPool.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/UIDeviceOrientation.h"

namespace verorere {
class PhotoLibraryManager;
}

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
    static std::shared_ptr<Composer> create(std::shared_ptr<coreimage::CIContext> ciContext,
        std::shared_ptr<const LayoutManager> layoutManager, std::shared_ptr<const SavingSettings> savingSettings,
        LayoutComposition::AssetLoader loader = &LayoutComposition::loadMainBundleAsset);
    ~Composer() override;
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;

    // --- Owned by the Composer queue ---
    const std::shared_ptr<MultiMovieRecorder>& movieRecorder() const;
    const std::vector<MediaOutput>& currentVideoRecordingOutputs() const;
    void setCurrentVideoRecordingOutputs(std::vector<MediaOutput> outputs);
    const coremedia::CMSampleBufferRef& currentFrontCameraSampleBuffer() const;
    const SampleBuffers& currentFrontAudioSampleBuffers() const;
    const SampleBuffers& currentBackAudioSampleBuffers() const;
    std::optional<coremedia::CMTime> lastVideoRecordedEndTime() const;
    std::optional<coremedia::CMTime> lastAudioRecordedEndTime() const;
    std::optional<coremedia::CMTime> offset() const;
    const std::shared_ptr<corevideo::CVPixelBufferPool>& outputPixelBufferPool() const;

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
    // setting none tells nobody. At most one hand-over waits for the main queue: a picture set
    // while the last one still waits takes its place (the older is let go at once, with the camera
    // buffers it holds), so a busy main thread never holds a queue of frames.
    std::optional<CIImage> compositeFrame() const;
    void setCompositeFrame(std::optional<CIImage> frame);

    const std::shared_ptr<foundation::DispatchQueue>& queue() const { return m_queue; }

    // --- Recording control ---
    // The movies of the recordings that start from now on, in place of the saved choice (none:
    // the saved choice again). Any thread; taken on the Composer queue, so a start that follows
    // the call uses it.
    void setRecordingOutputs(std::optional<std::vector<MediaOutput>> outputs);
    // Session queue. Sets the flag at once (a second start while recording does nothing) and
    // queues the set-up of the writers on the Composer queue. When the writers cannot be set up,
    // the flag is cleared again and `configurationFailed` is posted as "appHasError", its message
    // followed by the reason; when the disk is already below the free-space floor,
    // "recording-not-started-low-space" is posted instead.
    virtual void startRecording(std::optional<uikit::UIDeviceOrientation> orientation, bool isMute);
    // Clears the pairing and timing state (Composer queue).
    void resetSyncState();
    // Composer queue, after `isRecording` has been cleared: finishes the writers and saves every
    // finished movie with the location of its own recording. A movie whose writer failed is
    // logged, posted as "appHasError" and left in the temporary folder for the next start; so is
    // a movie that finishes after the Composer is gone. A failed movie that plays up to its last
    // whole fragment (a full disk) is saved. The recording is let go of: a second stop does
    // nothing.
    //
    // A writer that fails while recording (a full disk, a file-size limit) stops the recording
    // at once on the Composer queue: the flag is cleared, the movies are finished and saved as
    // above, and "recording-stopped-write-failed" is posted with the writer's reason.
    virtual void stopRecording();
    // Moves one finished movie into the photo library (any thread). The movie's file stays held
    // until the library has answered: by then it is in the library and gone from the temporary
    // folder, or, when the save failed, left there for the next start.
    virtual void saveVideo(HeldMovie movie, std::optional<corelocation::CLLocation> location);

    // The writer settings of a recording, from what the back microphone and the back camera
    // recommend (none: the microphone's defaults; the video has none to fall back on).
    static foundation::Dictionary recordingAudioSettings(const std::optional<foundation::Dictionary>& recommended);
    static std::optional<foundation::Dictionary> recordingVideoSettings(const std::optional<foundation::Dictionary>& recommended);

    // The recording stops by itself once the space left for its movies falls below this floor:
    // a reserve for the rest of the system plus one minute of every movie at its bit rates.
    static constexpr std::uint64_t kFreeSpaceReserve = 200'000'000;
    static std::uint64_t freeSpaceFloor(const foundation::Dictionary& audioSettings, const foundation::Dictionary& videoSettings,
        std::size_t movieCount, Sound sound);
    // Media seconds between two looks at the free space while recording.
    static constexpr double kFreeSpaceCheckInterval = 1.0;

    // Drift corrections made since creation (any thread).
    std::uint64_t driftCorrectionCount() const { return m_driftCorrectionCount.load(); }

    // --- Photo path ---
    // Takes the pictures of one frame (any thread): clears the request at once; the Composer
    // queue then has them encoded on the global queue side by side (16-bit Display P3 PNGs,
    // turned to the saving orientation) without waiting for them, and once the last one is back
    // saves the ones that encoded with the current location. The callback gets the saved
    // pictures; a picture that failed to encode, or a failed save, is posted as "appHasError".
    // Pictures that come back after the Composer is gone are dropped.
    virtual void savePhotos(const std::vector<CIImage>& pictures);
    // The PNG of the last preview picture, encoded on the caller's thread; none without one.
    std::optional<foundation::Data> compositeFramePNGData() const;
    // The last preview picture, taken now, and its PNG encoding, to run later on any thread (the
    // picture may be cleared or replaced meanwhile); empty without a picture.
    std::function<std::optional<foundation::Data>()> compositeFramePNGEncoder() const;

    // Makes the photo-library client of each save (the user's library unless a test says).
    using PhotoLibraryFactory = std::function<std::shared_ptr<verorere::PhotoLibraryManager>()>;
    void setPhotoLibraryFactory(PhotoLibraryFactory factory);

    // At most this many frames of each camera wait on or run on the Composer queue; a frame that
    // comes while the queue is that far behind is dropped at delivery, as a capture output drops a
    // late frame, so a slow pipeline loses frames instead of falling ever further behind the
    // camera (and holding ever more pictures). Eight frames (0.27 s) carry a recording over a
    // machine that stands still for a moment while the camera goes on. Audio is never dropped.
    static constexpr int kMaxPendingFramesPerCamera = 8;
    // Back-camera frames dropped that way since creation (any thread).
    std::uint64_t lateBackFrameDropCount() const { return m_lateBackFrameDrops.load(); }

    // Delivery entry of all four outputs (their capture queues). The connection is not used.
    void captureOutput(const std::shared_ptr<avfoundation::AVCaptureOutput>& output,
        const coremedia::CMSampleBufferRef& sampleBuffer,
        const std::shared_ptr<avfoundation::AVCaptureConnection>& connection) override;
    // A back frame dropped at its capture output goes into the recording's account (the output
    // counts its drops itself).
    void didDrop(const std::shared_ptr<avfoundation::AVCaptureOutput>& output, const coremedia::CMSampleBufferRef& sampleBuffer,
        const std::shared_ptr<avfoundation::AVCaptureConnection>& connection) override;

    // Routes one delivered buffer: a back frame runs the pipeline, a front frame becomes the
    // current one, audio is queued while recording (Composer queue).
    void handleSampleBuffer(const coremedia::CMSampleBufferRef& sampleBuffer,
        const std::shared_ptr<avfoundation::AVCaptureOutput>& output);

protected:
    Composer(std::shared_ptr<coreimage::CIContext> ciContext, std::shared_ptr<const LayoutManager> layoutManager,
        std::shared_ptr<const SavingSettings> savingSettings, LayoutComposition::AssetLoader loader);

    // The recording branch, called by the pipeline in this order for each recorded frame
    // (Composer queue): the drift check, up to three video writes, then the queued audio up to
    // the frame.
    virtual void compensateDrift(coremedia::CMTime currentVideoTime);
    virtual void writeVideo(const coremedia::CMSampleBufferRef& sampleBuffer, MediaOutput output);
    virtual void writeAudio(coremedia::CMTime currentVideoTime);

    // The writer settings a recording started now would use, for its writers and for the encoders
    // opened ahead of it: no video settings without the back camera, and `hasMicrophone` false
    // without the back microphone (tests make the movies smaller; Composer queue).
    struct RecordingSettings {
        foundation::Dictionary audio;
        std::optional<foundation::Dictionary> video;
        bool hasMicrophone = false;
    };
    virtual RecordingSettings recordingSettings() const;
    // The writers of a new recording (tests make failing ones; Composer queue).
    virtual std::shared_ptr<MultiMovieRecorder> makeMovieRecorder(foundation::Dictionary audioSettings,
        foundation::Dictionary videoSettings, avfoundation::CGAffineTransform transform, const std::vector<MediaOutput>& outputs,
        std::optional<corelocation::CLLocation> location, Sound sound);

private:
    struct PhotoBatch;

    void queueAudioSampleBuffer(const coremedia::CMSampleBufferRef& sampleBuffer,
        const std::shared_ptr<avfoundation::AVCaptureOutput>& output);
    void composeBackFrame(const coremedia::CMSampleBufferRef& backSampleBuffer);
    // `sameAsBackOutside` as LayoutComposition's picture in picture says; none for side by side.
    CIImage compose(const CIImage& back, const CIImage& front, std::optional<coreimage::CGRect>* sameAsBackOutside = nullptr);
    // The output pool for frames of `format`, made again when the size or pixel format changes.
    std::shared_ptr<corevideo::CVPixelBufferPool> poolFor(const coremedia::CMFormatDescriptionRef& format);

    // The outputs a recording started now writes, each once (a repeated one shares its writer).
    std::vector<MediaOutput> distinctRecordingOutputs() const;
    // While the camera only previews, has the platform open the encoders of the next recording,
    // once after each recording (and when its outputs change), so that the writers start ready.
    void prepareNextRecording();

    // The queued half of startRecording.
    void setUpRecording(Sound sound);
    // Clears the flag and tells the user why the recording did not start.
    void abandonRecording(const foundation::NSError& error);
    // False once the space left for the movies is below the recording's floor (looked at every
    // kFreeSpaceCheckInterval of media time).
    bool hasRoomToRecord(coremedia::CMTime currentVideoTime);
    // Ends the recording by itself: the movies so far are saved, the reason posted.
    void stopForLowSpace(std::uint64_t available);
    // The same when a writer of `recorder` failed, if that is still the recording in progress.
    void stopForWriteFailure(const MultiMovieRecorder& recorder, const foundation::NSError& error);

    // Sends each picture to be encoded and collects the answers on the Composer queue.
    void encodePhotos(const std::vector<CIImage>& pictures);
    // Saves what one photo's encoding gave, once every picture is back.
    void savePhotoBatch(const PhotoBatch& batch);
    std::shared_ptr<verorere::PhotoLibraryManager> makePhotoLibrary() const;
    // From the back camera's pictures to the saving orientation (none without its connection).
    avfoundation::CGAffineTransform savingTransform() const;

    const std::shared_ptr<coreimage::CIContext> m_ciContext;
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
    const std::shared_ptr<const LayoutManager> m_layoutManager;
    const std::shared_ptr<const SavingSettings> m_savingSettings;
    LayoutComposition m_composition; // the masks and frames, loaded on first use

    mutable std::mutex m_outputsMutex; // guards the four outputs
    std::shared_ptr<avfoundation::AVCaptureVideoDataOutput> m_backCameraVideoDataOutput;
    std::shared_ptr<avfoundation::AVCaptureVideoDataOutput> m_frontCameraVideoDataOutput;
    std::shared_ptr<avfoundation::AVCaptureAudioDataOutput> m_backMicrophoneAudioDataOutput;
    std::shared_ptr<avfoundation::AVCaptureAudioDataOutput> m_frontMicrophoneAudioDataOutput;

    mutable std::mutex m_sharedMutex; // guards the six below
    std::optional<CIImage> m_compositeFrame;
    std::optional<CIImage> m_waitingPreviewFrame; // set, not yet handed to the delegate
    bool m_previewHandOverPosted = false;
    std::weak_ptr<ComposerDelegate> m_delegate;
    PhotoCallback m_composerPhotoTaken;
    PhotoLibraryFactory m_photoLibraryFactory;

    std::atomic<avfoundation::AVCaptureVideoOrientation> m_videoOrientation{avfoundation::AVCaptureVideoOrientation::portrait};
    std::atomic<bool> m_isRecording{false};
    // Counts the starts asked for: a set-up that waited for the encoders' preparation runs only
    // for the latest start, and only while it still stands.
    std::atomic<std::uint64_t> m_recordingStarts{0};
    std::atomic<bool> m_isShootingPhoto{false};
    std::atomic<bool> m_renderingEnabled{true};
    std::atomic<std::uint64_t> m_driftCorrectionCount{0};
    std::atomic<int> m_pendingBackFrames{0};
    std::atomic<int> m_pendingFrontFrames{0};
    std::atomic<std::uint64_t> m_lateBackFrameDrops{0};
    RecordingAccount m_recordingAccount; // started and logged on the Composer queue, noted on the capture queue too

    // Composer queue.
    std::shared_ptr<MultiMovieRecorder> m_movieRecorder;
    std::optional<std::vector<MediaOutput>> m_recordingOutputs; // in place of the saved choice
    bool m_nextRecordingPrepared = false;
    std::vector<MediaOutput> m_currentVideoRecordingOutputs{MediaOutput::composite};
    coremedia::CMSampleBufferRef m_currentFrontCameraSampleBuffer;
    SampleBuffers m_currentFrontAudioSampleBuffers;
    SampleBuffers m_currentBackAudioSampleBuffers;
    std::optional<coremedia::CMTime> m_lastVideoRecordedEndTime;
    std::optional<coremedia::CMTime> m_lastAudioRecordedEndTime;
    std::optional<coremedia::CMTime> m_offset;
    // The back camera's frame duration that the writers are told of: the least step between two
    // written frames after a stall.
    coremedia::CMTime m_recordingFrameDuration = coremedia::CMTimeMake(1, 30);
    std::shared_ptr<corevideo::CVPixelBufferPool> m_outputPixelBufferPool;
    coremedia::CMFormatDescriptionRef m_poolFormat; // the format the pool was made for
    // The free-space watch of the recording in progress.
    std::filesystem::path m_recordingFolder;
    std::uint64_t m_freeSpaceFloor = 0;
    std::optional<coremedia::CMTime> m_lastFreeSpaceCheck;
};

} // namespace bivista
