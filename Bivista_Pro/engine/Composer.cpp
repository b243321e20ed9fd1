#include "Bivista_Pro/engine/Composer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Bivista_Pro/engine/BufferUtilities.h"
#include "Bivista_Pro/engine/LayoutMode.h"
#include "Bivista_Pro/engine/MultiMovieRecorder.h"
#include "VeRorere/CaptureDevices.h"

namespace bivista {

using avfoundation::AVCaptureAudioDataOutput;
using avfoundation::AVCaptureOutput;
using avfoundation::AVCaptureVideoDataOutput;
using avfoundation::AVCaptureVideoOrientation;
using coreimage::CGImagePropertyOrientation;
using coremedia::CMFormatDescriptionRef;
using coremedia::CMSampleBufferRef;
using coremedia::CMTime;

namespace {

// Made at once, so that a recording that starts finds them: three carry the composite and the
// front picture of one frame while the writers still hold the previous frame's, and the rest the
// composite writer a few pictures behind, as it is while its encoder starts. A pool that grew then
// would pay for each new buffer's memory on the frame path (see the capture session's pools).
constexpr std::size_t kOutputPoolMinimumBufferCount = 6;

bool contains(const std::vector<MediaOutput>& outputs, MediaOutput output)
{
    return std::ranges::find(outputs, output) != outputs.end();
}

bool sameFormat(const coremedia::CMFormatDescription& a, const coremedia::CMFormatDescription& b)
{
    return a.mediaSubType() == b.mediaSubType() && a.dimensions() == b.dimensions() && a.extensions() == b.extensions();
}

} // namespace

std::shared_ptr<Composer> Composer::create(std::shared_ptr<coreimage::CIContext> ciContext,
    std::shared_ptr<const LayoutManager> layoutManager, std::shared_ptr<const SavingSettings> savingSettings,
    LayoutComposition::AssetLoader loader)
{
    return std::shared_ptr<Composer>(
        new Composer(std::move(ciContext), std::move(layoutManager), std::move(savingSettings), std::move(loader)));
}

Composer::Composer(std::shared_ptr<coreimage::CIContext> ciContext, std::shared_ptr<const LayoutManager> layoutManager,
    std::shared_ptr<const SavingSettings> savingSettings, LayoutComposition::AssetLoader loader)
    : m_ciContext(std::move(ciContext))
    , m_queue(foundation::DispatchQueue::create("Composer queue"))
    , m_layoutManager(std::move(layoutManager))
    , m_savingSettings(std::move(savingSettings))
    , m_composition(*m_layoutManager, std::move(loader))
{
}

Composer::~Composer() = default;

// --- State of the Composer queue ---

const std::shared_ptr<MultiMovieRecorder>& Composer::movieRecorder() const
{
    m_queue->assertCurrent();
    return m_movieRecorder;
}

const std::vector<MediaOutput>& Composer::currentVideoRecordingOutputs() const
{
    m_queue->assertCurrent();
    return m_currentVideoRecordingOutputs;
}

void Composer::setCurrentVideoRecordingOutputs(std::vector<MediaOutput> outputs)
{
    m_queue->assertCurrent();
    m_currentVideoRecordingOutputs = std::move(outputs);
}

const CMSampleBufferRef& Composer::currentFrontCameraSampleBuffer() const
{
    m_queue->assertCurrent();
    return m_currentFrontCameraSampleBuffer;
}

const Composer::SampleBuffers& Composer::currentFrontAudioSampleBuffers() const
{
    m_queue->assertCurrent();
    return m_currentFrontAudioSampleBuffers;
}

const Composer::SampleBuffers& Composer::currentBackAudioSampleBuffers() const
{
    m_queue->assertCurrent();
    return m_currentBackAudioSampleBuffers;
}

std::optional<CMTime> Composer::lastVideoRecordedEndTime() const
{
    m_queue->assertCurrent();
    return m_lastVideoRecordedEndTime;
}

std::optional<CMTime> Composer::lastAudioRecordedEndTime() const
{
    m_queue->assertCurrent();
    return m_lastAudioRecordedEndTime;
}

std::optional<CMTime> Composer::offset() const
{
    m_queue->assertCurrent();
    return m_offset;
}

const std::shared_ptr<corevideo::CVPixelBufferPool>& Composer::outputPixelBufferPool() const
{
    m_queue->assertCurrent();
    return m_outputPixelBufferPool;
}

// --- Outputs ---

std::shared_ptr<AVCaptureVideoDataOutput> Composer::backCameraVideoDataOutput() const
{
    std::lock_guard lock(m_outputsMutex);
    return m_backCameraVideoDataOutput;
}

void Composer::setBackCameraVideoDataOutput(std::shared_ptr<AVCaptureVideoDataOutput> output)
{
    std::lock_guard lock(m_outputsMutex);
    m_backCameraVideoDataOutput = std::move(output);
}

std::shared_ptr<AVCaptureVideoDataOutput> Composer::frontCameraVideoDataOutput() const
{
    std::lock_guard lock(m_outputsMutex);
    return m_frontCameraVideoDataOutput;
}

void Composer::setFrontCameraVideoDataOutput(std::shared_ptr<AVCaptureVideoDataOutput> output)
{
    std::lock_guard lock(m_outputsMutex);
    m_frontCameraVideoDataOutput = std::move(output);
}

std::shared_ptr<AVCaptureAudioDataOutput> Composer::backMicrophoneAudioDataOutput() const
{
    std::lock_guard lock(m_outputsMutex);
    return m_backMicrophoneAudioDataOutput;
}

void Composer::setBackMicrophoneAudioDataOutput(std::shared_ptr<AVCaptureAudioDataOutput> output)
{
    std::lock_guard lock(m_outputsMutex);
    m_backMicrophoneAudioDataOutput = std::move(output);
}

std::shared_ptr<AVCaptureAudioDataOutput> Composer::frontMicrophoneAudioDataOutput() const
{
    std::lock_guard lock(m_outputsMutex);
    return m_frontMicrophoneAudioDataOutput;
}

void Composer::setFrontMicrophoneAudioDataOutput(std::shared_ptr<AVCaptureAudioDataOutput> output)
{
    std::lock_guard lock(m_outputsMutex);
    m_frontMicrophoneAudioDataOutput = std::move(output);
}

// --- Shared fields ---

Composer::PhotoCallback Composer::composerPhotoTaken() const
{
    std::lock_guard lock(m_sharedMutex);
    return m_composerPhotoTaken;
}

void Composer::setComposerPhotoTaken(PhotoCallback callback)
{
    std::lock_guard lock(m_sharedMutex);
    m_composerPhotoTaken = std::move(callback);
}

std::shared_ptr<ComposerDelegate> Composer::delegate() const
{
    std::lock_guard lock(m_sharedMutex);
    return m_delegate.lock();
}

void Composer::setDelegate(std::weak_ptr<ComposerDelegate> delegate)
{
    std::lock_guard lock(m_sharedMutex);
    m_delegate = std::move(delegate);
}

std::optional<CIImage> Composer::compositeFrame() const
{
    std::lock_guard lock(m_sharedMutex);
    return m_compositeFrame;
}

void Composer::setCompositeFrame(std::optional<CIImage> frame)
{
    std::optional<CIImage> replaced;
    {
        std::lock_guard lock(m_sharedMutex);
        m_compositeFrame = frame;
        if (!frame || m_delegate.expired())
            return;
        replaced = std::exchange(m_waitingPreviewFrame, std::move(frame));
        if (std::exchange(m_previewHandOverPosted, true))
            return;
    }
    // The hand-over takes whatever picture is newest when it runs; the delegate it finds then is
    // kept alive until it has run.
    foundation::DispatchQueue::main()->async([weakSelf = weak_from_this()] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        std::shared_ptr<ComposerDelegate> delegate;
        std::optional<CIImage> image;
        {
            std::lock_guard lock(self->m_sharedMutex);
            self->m_previewHandOverPosted = false;
            image = std::exchange(self->m_waitingPreviewFrame, std::nullopt);
            delegate = self->m_delegate.lock();
        }
        if (delegate && image)
            delegate->didUpdateCompositeFrame(*image);
    });
}

// --- Delivery and routing ---

void Composer::captureOutput(const std::shared_ptr<AVCaptureOutput>& output, const CMSampleBufferRef& sampleBuffer,
    const std::shared_ptr<avfoundation::AVCaptureConnection>&)
{
    if (!renderingEnabled())
        return;
    // Video frames in flight are counted per camera (see kMaxPendingFramesPerCamera).
    std::atomic<int> Composer::*pending = nullptr;
    if (output && output == backCameraVideoDataOutput())
        pending = &Composer::m_pendingBackFrames;
    else if (output && output == frontCameraVideoDataOutput())
        pending = &Composer::m_pendingFrontFrames;
    const bool back = pending == &Composer::m_pendingBackFrames;
    if (pending && (this->*pending).fetch_add(1) >= kMaxPendingFramesPerCamera) {
        (this->*pending).fetch_sub(1);
        if (back) {
            ++m_lateBackFrameDrops;
            if (sampleBuffer)
                m_recordingAccount.backFrame(sampleBuffer->presentationTimeStamp().seconds(), RecordingAccount::Fate::discardedAtComposer);
        }
        return;
    }
    if (back && sampleBuffer)
        m_recordingAccount.backFrame(sampleBuffer->presentationTimeStamp().seconds(), RecordingAccount::Fate::delivered);
    m_queue->async([weakSelf = weak_from_this(), output, sampleBuffer, pending] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Counted out however the frame ends, so that one failure cannot close the door for good.
        struct Done {
            std::atomic<int>* count;
            ~Done()
            {
                if (count)
                    count->fetch_sub(1);
            }
        } done{pending ? &((*self).*pending) : nullptr};
        self->handleSampleBuffer(sampleBuffer, output);
    });
}

void Composer::didDrop(const std::shared_ptr<AVCaptureOutput>& output, const CMSampleBufferRef& sampleBuffer,
    const std::shared_ptr<avfoundation::AVCaptureConnection>&)
{
    if (output && sampleBuffer && output == backCameraVideoDataOutput())
        m_recordingAccount.backFrame(sampleBuffer->presentationTimeStamp().seconds(), RecordingAccount::Fate::discardedAtCapture);
}

void Composer::handleSampleBuffer(const CMSampleBufferRef& sampleBuffer, const std::shared_ptr<AVCaptureOutput>& output)
{
    m_queue->assertCurrent();
    if (!output || !sampleBuffer)
        return;
    if (dynamic_cast<const AVCaptureVideoDataOutput*>(output.get())) {
        if (output == backCameraVideoDataOutput()) {
            if (!isRecording() && !m_nextRecordingPrepared)
                prepareNextRecording();
            composeBackFrame(sampleBuffer);
        }
        else if (output == frontCameraVideoDataOutput())
            m_currentFrontCameraSampleBuffer = sampleBuffer;
    } else if (dynamic_cast<const AVCaptureAudioDataOutput*>(output.get())) {
        queueAudioSampleBuffer(sampleBuffer, output);
    }
}

void Composer::queueAudioSampleBuffer(const CMSampleBufferRef& sampleBuffer, const std::shared_ptr<AVCaptureOutput>& output)
{
    m_queue->assertCurrent();
    if (!isRecording())
        return;
    auto back = backMicrophoneAudioDataOutput();
    if (back && output == back)
        m_currentBackAudioSampleBuffers.push_back(sampleBuffer);
    else
        m_currentFrontAudioSampleBuffers.push_back(sampleBuffer);
}

// --- The per-frame pipeline ---

namespace {

// The encoding of a picture that equals `base` outside `differs` (image coordinates of the
// picture, y up; null for nowhere), in the top-left pixel rows the writers count.
coremedia::CMPictureEncoding sharedWith(const corevideo::CVPixelBufferRef& base, const coreimage::CGRect& differs)
{
    coremedia::CMPictureEncoding encoding;
    encoding.base = base;
    if (differs.isEmpty())
        return encoding;
    const int height = base->height();
    const int x0 = static_cast<int>(std::floor(differs.minX())), x1 = static_cast<int>(std::ceil(differs.maxX()));
    const int top = height - static_cast<int>(std::ceil(differs.maxY())), bottom = height - static_cast<int>(std::floor(differs.minY()));
    encoding.changedX = x0;
    encoding.changedY = top;
    encoding.changedWidth = x1 - x0;
    encoding.changedHeight = bottom - top;
    return encoding;
}

} // namespace

CIImage Composer::compose(const CIImage& back, const CIImage& front, std::optional<coreimage::CGRect>* sameAsBackOutside)
{
    m_queue->assertCurrent();
    return isSideBySide(m_layoutManager->layout()) ? m_composition.composeSideBySide(back, front)
                                                   : m_composition.composePictureInPicture(back, front, sameAsBackOutside);
}

std::shared_ptr<corevideo::CVPixelBufferPool> Composer::poolFor(const CMFormatDescriptionRef& format)
{
    m_queue->assertCurrent();
    // A lens change can change the back camera's frame size; buffers of the old size would be
    // rendered and written at the wrong size, so the pool follows the format.
    if (m_outputPixelBufferPool && m_poolFormat != format && !sameFormat(*m_poolFormat, *format))
        m_outputPixelBufferPool.reset();
    if (!m_outputPixelBufferPool) {
        m_outputPixelBufferPool = makeOutputPixelBufferPool(*format, kOutputPoolMinimumBufferCount);
        m_poolFormat = m_outputPixelBufferPool ? format : nullptr;
    } else {
        m_poolFormat = format;
    }
    return m_outputPixelBufferPool;
}

void Composer::composeBackFrame(const CMSampleBufferRef& backSampleBuffer)
{
    m_queue->assertCurrent();
    // Everything the frame needs is at hand, or nothing happens at all: its time, its format, both
    // pictures and a buffer of the output pool for the saved picture.
    const CMTime time = backSampleBuffer->presentationTimeStamp();
    const CMFormatDescriptionRef format = backSampleBuffer->formatDescription();
    corevideo::CVPixelBufferRef backBuffer = backSampleBuffer->imageBuffer();
    const CMSampleBufferRef front = m_currentFrontCameraSampleBuffer;
    corevideo::CVPixelBufferRef frontBuffer = front ? front->imageBuffer() : nullptr;
    if (!time.isValid() || !format || !backBuffer || !frontBuffer)
        return;
    auto pool = poolFor(format);
    if (!pool)
        return;
    auto pooled = pool->createPixelBuffer();
    if (!pooled)
        return;
    corevideo::CVPixelBufferRef output = std::move(*pooled);

    // The preview: the pictures as delivered, composed by the current layout.
    const CIImage backImage(backBuffer);
    const CIImage frontImage(frontBuffer);
    std::optional<coreimage::CGRect> sameAsBackOutside;
    const CIImage composite = compose(backImage, frontImage, &sameAsBackOutside);

    // The flags are read once, so both branches see the same frame state. A recording that has
    // run out of room ends here, before the disk is full.
    bool recording = isRecording();
    if (recording && !hasRoomToRecord(time))
        recording = false;
    const bool shooting = isShootingPhoto();
    if (!recording && !shooting) {
        setCompositeFrame(composite);
        return;
    }

    // The front camera delivers mirrored portrait pictures; they are unmirrored for saving.
    const auto orientation = videoOrientation();
    const bool landscape
        = orientation == AVCaptureVideoOrientation::landscapeRight || orientation == AVCaptureVideoOrientation::landscapeLeft;
    const CIImage orientedFront
        = frontImage.oriented(landscape ? CGImagePropertyOrientation::downMirrored : CGImagePropertyOrientation::upMirrored);

    // The saved composite keeps the preview's mirrored front picture unless the user turned that
    // off; it is rendered once, into the pool's buffer, and both branches take it from there.
    const bool savedIsPreview = m_savingSettings->mirrorFrontCameraInCompositeSaved();
    // The layout may change between two compositions: what the saved one says of the back
    // picture is its own.
    std::optional<coreimage::CGRect> savedSameAsBackOutside = sameAsBackOutside;
    CIImage saved = composite;
    if (!savedIsPreview) {
        savedSameAsBackOutside.reset();
        saved = compose(backImage, orientedFront, &savedSameAsBackOutside);
    }
    m_ciContext->render(saved, *output);
    // Rendering the recipe again for the preview would cost a second composition per frame; the
    // buffer is only read from here on (writers and photos read it too), so it is shared as is.
    setCompositeFrame(savedIsPreview ? CIImage(output) : composite);

    // The recording branch: the drift check, each output at most once in the order composite,
    // back, front, then the audio queued up to this frame.
    if (recording) {
        compensateDrift(time);
        const auto& outputs = m_currentVideoRecordingOutputs;
        const bool writesComposite = contains(outputs, MediaOutput::composite);
        const bool writesBack = contains(outputs, MediaOutput::back);
        // A composite that is the back picture outside its window shares the back movie's
        // conversion of that picture: the writers convert it once, and the window only again.
        const bool sharesBack = writesComposite && writesBack && savedSameAsBackOutside && backBuffer->width() == output->width()
            && backBuffer->height() == output->height();
        if (writesComposite) {
            if (auto sample = makeSampleBuffer(output, time, format)) {
                if (sharesBack)
                    sample->setPictureEncoding(sharedWith(backBuffer, *savedSameAsBackOutside));
                writeVideo(sample, MediaOutput::composite);
            }
        }
        if (writesBack) {
            auto sample = backSampleBuffer;
            if (sharesBack) {
                if (auto shared = makeSampleBuffer(backBuffer, time, format)) {
                    shared->setPictureEncoding(sharedWith(backBuffer, coreimage::CGRect::null()));
                    sample = shared;
                }
            }
            writeVideo(sample, MediaOutput::back);
        }
        // The front movie unmirrors the camera's own picture while converting it, when it is of
        // the movie's size; otherwise an unmirrored copy at the movie's size is rendered.
        const bool flipsWhileConverting = frontBuffer->width() == output->width() && frontBuffer->height() == output->height();
        if (contains(outputs, MediaOutput::front) && flipsWhileConverting) {
            if (auto sample = makeSampleBuffer(frontBuffer, time, format)) {
                coremedia::CMPictureEncoding unmirrored;
                unmirrored.flipsLeftToRight = !landscape;
                unmirrored.flipsTopToBottom = landscape;
                sample->setPictureEncoding(std::move(unmirrored));
                writeVideo(sample, MediaOutput::front);
            }
        } else if (contains(outputs, MediaOutput::front)) {
            if (auto frontPool = poolFor(format)) {
                if (auto second = frontPool->createPixelBuffer()) {
                    m_ciContext->render(orientedFront, **second);
                    if (auto sample = makeSampleBuffer(*second, time, format))
                        writeVideo(sample, MediaOutput::front);
                }
            }
        }
        writeAudio(time);
    }

    // The photo branch: the pictures of this same frame, in the order composite, back, front.
    if (shooting) {
        std::vector<CIImage> pictures;
        for (MediaOutput kind : m_savingSettings->enabledOutputs()) {
            switch (kind) {
            case MediaOutput::composite:
                pictures.push_back(saved);
                break;
            case MediaOutput::back:
                pictures.push_back(backImage);
                break;
            case MediaOutput::front:
                pictures.push_back(orientedFront);
                break;
            }
        }
        savePhotos(pictures);
    }

    // This front frame has served; the next back frame waits for a new one.
    front->invalidate();
}

} // namespace bivista
