#include "Bivista_Pro/engine/Composer.h"

#include <algorithm>
#include <string>

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/BufferUtilities.h"
#include "Bivista_Pro/engine/LayoutMode.h"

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

constexpr std::size_t kOutputPoolMinimumBufferCount = 3;

bool contains(const std::vector<MediaOutput>& outputs, MediaOutput output)
{
    return std::find(outputs.begin(), outputs.end(), output) != outputs.end();
}

bool sameFormat(const coremedia::CMFormatDescription& a, const coremedia::CMFormatDescription& b)
{
    return a.mediaSubType() == b.mediaSubType() && a.dimensions() == b.dimensions() && a.extensions() == b.extensions();
}

} // namespace

std::shared_ptr<Composer> Composer::create(std::shared_ptr<coreimage::CIContext> ciContext,
    const LayoutManager& layoutManager, LayoutComposition::AssetLoader loader)
{
    return std::shared_ptr<Composer>(new Composer(std::move(ciContext), layoutManager, std::move(loader)));
}

Composer::Composer(std::shared_ptr<coreimage::CIContext> ciContext, const LayoutManager& layoutManager,
    LayoutComposition::AssetLoader loader)
    : m_ciContext(std::move(ciContext))
    , m_queue(foundation::DispatchQueue::create("Composer queue"))
    , m_layoutManager(layoutManager)
    , m_composition(layoutManager, std::move(loader))
{
}

Composer::~Composer() = default;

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
    std::shared_ptr<ComposerDelegate> delegate;
    {
        std::lock_guard lock(m_sharedMutex);
        m_compositeFrame = frame;
        if (frame)
            delegate = m_delegate.lock();
    }
    if (!delegate)
        return;
    // The dispatched call keeps the delegate alive until it has run.
    foundation::DispatchQueue::main()->async(
        [delegate = std::move(delegate), image = std::move(*frame)] { delegate->didUpdateCompositeFrame(image); });
}

// --- Recording and photo branches ---

void Composer::resetSyncState()
{
    m_currentFrontCameraSampleBuffer.reset();
    m_currentFrontAudioSampleBuffers.clear();
    m_currentBackAudioSampleBuffers.clear();
    m_lastVideoRecordedEndTime.reset();
    m_lastAudioRecordedEndTime.reset();
    m_offset.reset();
}

void Composer::compensateDrift(CMTime) {}

void Composer::writeVideo(const CMSampleBufferRef&, MediaOutput) {}

void Composer::writeAudio(CMTime) {}

void Composer::savePhotos(const std::vector<CIImage>&)
{
    // At once, so that the next frame does not take another photo.
    setIsShootingPhoto(false);
}

// --- Delivery and routing ---

void Composer::captureOutput(const std::shared_ptr<AVCaptureOutput>& output, const CMSampleBufferRef& sampleBuffer,
    const std::shared_ptr<avfoundation::AVCaptureConnection>&)
{
    if (!renderingEnabled())
        return;
    m_queue->async([weakSelf = weak_from_this(), output, sampleBuffer] {
        if (auto self = weakSelf.lock())
            self->handleSampleBuffer(sampleBuffer, output);
    });
}

void Composer::handleSampleBuffer(const CMSampleBufferRef& sampleBuffer, const std::shared_ptr<AVCaptureOutput>& output)
{
    if (!output || !sampleBuffer)
        return;
    if (dynamic_cast<const AVCaptureVideoDataOutput*>(output.get())) {
        if (output == backCameraVideoDataOutput())
            composeBackFrame(sampleBuffer);
        else if (output == frontCameraVideoDataOutput())
            m_currentFrontCameraSampleBuffer = sampleBuffer;
    } else if (dynamic_cast<const AVCaptureAudioDataOutput*>(output.get())) {
        queueAudioSampleBuffer(sampleBuffer, output);
    }
}

void Composer::queueAudioSampleBuffer(const CMSampleBufferRef& sampleBuffer, const std::shared_ptr<AVCaptureOutput>& output)
{
    if (!isRecording())
        return;
    auto back = backMicrophoneAudioDataOutput();
    if (back && output == back)
        m_currentBackAudioSampleBuffers.push_back(sampleBuffer);
    else
        m_currentFrontAudioSampleBuffers.push_back(sampleBuffer);
}

// --- The per-frame pipeline ---

CIImage Composer::compose(const CIImage& back, const CIImage& front)
{
    return isSideBySide(m_layoutManager.layout()) ? composeSideBySide(back, front) : composePictureInPicture(back, front);
}

std::shared_ptr<corevideo::CVPixelBufferPool> Composer::poolFor(const CMFormatDescriptionRef& format)
{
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
    // 1. Everything the frame needs, or nothing happens at all.
    const CMTime time = backSampleBuffer->presentationTimeStamp();
    const CMFormatDescriptionRef format = backSampleBuffer->formatDescription();
    corevideo::CVPixelBufferRef backBuffer = backSampleBuffer->imageBuffer();
    const CMSampleBufferRef front = m_currentFrontCameraSampleBuffer;
    corevideo::CVPixelBufferRef frontBuffer = front ? front->imageBuffer() : nullptr;
    if (!time.isValid() || !format || !backBuffer || !frontBuffer)
        return;

    // 2–3. A buffer of the output pool for the saved picture.
    auto pool = poolFor(format);
    if (!pool)
        return;
    auto pooled = pool->createPixelBuffer();
    if (!pooled)
        return;
    corevideo::CVPixelBufferRef output = std::move(*pooled);

    // 4–6. Compose and hand the preview over.
    const CIImage backImage(std::move(backBuffer));
    const CIImage frontImage(std::move(frontBuffer));
    const CIImage composite = compose(backImage, frontImage);
    setCompositeFrame(composite);

    // 7. The flags are read once, so both branches see the same frame state.
    const bool recording = isRecording();
    const bool shooting = isShootingPhoto();
    if (!recording && !shooting)
        return;

    // 8. The front camera delivers mirrored portrait pictures; unmirror them for saving.
    const auto orientation = videoOrientation();
    const bool landscape
        = orientation == AVCaptureVideoOrientation::landscapeRight || orientation == AVCaptureVideoOrientation::landscapeLeft;
    const CIImage orientedFront
        = frontImage.oriented(landscape ? CGImagePropertyOrientation::downMirrored : CGImagePropertyOrientation::upMirrored);

    // 9–10. The saved composite, rendered into the pool's buffer.
    const CIImage saved = App::shared().mirrorFrontCameraInCompositeSaved() ? composite : compose(backImage, orientedFront);
    m_ciContext->render(saved, *output);

    // 11. Recording: each output at most once, always composite, back, front.
    if (recording) {
        compensateDrift(time);
        const auto& outputs = m_currentVideoRecordingOutputs;
        if (contains(outputs, MediaOutput::composite)) {
            if (auto sample = makeSampleBuffer(output, time, format))
                writeVideo(sample, MediaOutput::composite);
        }
        if (contains(outputs, MediaOutput::back))
            writeVideo(backSampleBuffer, MediaOutput::back);
        if (contains(outputs, MediaOutput::front)) {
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

    // 12. Photo: the pictures of this same frame, in the order composite, back, front.
    if (shooting) {
        std::vector<CIImage> pictures;
        for (MediaOutput kind : App::shared().enabledOutputs()) {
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

    // 13. This front frame has served; the next back frame waits for a new one.
    front->invalidate();
}

} // namespace bivista
