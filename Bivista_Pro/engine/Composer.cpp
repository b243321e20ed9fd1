#include "Bivista_Pro/engine/Composer.h"

#include <algorithm>
#include <deque>
#include <latch>
#include <string>

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/AppError.h"
#include "Bivista_Pro/engine/BufferUtilities.h"
#include "Bivista_Pro/engine/LayoutMode.h"
#include "Bivista_Pro/engine/MultiMovieRecorder.h"
#include "Kykit2/services/Logging.h"
#include "Kykit2/services/NumberExtensions.h"
#include "VeRorere/CaptureDevices.h"
#include "VeRorere/FileIndexManager.h"
#include "VeRorere/PhotoLibraryManager.h"
#include "VeRorere/SampleBufferRetiming.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/AVOutputSettings.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/photos/AvailableSpace.h"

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


// Seconds of a media time, rounded to two places (half away from zero), as the drift lines show them.
std::string roundedSeconds(CMTime time)
{
    return foundation::realTextForm(kykit::roundedToPlaces(time.seconds(), 2));
}

std::optional<std::int64_t> integerSetting(const foundation::Dictionary& settings, const char* key)
{
    auto it = settings.find(key);
    if (it == settings.end())
        return std::nullopt;
    if (auto n = it->second.number())
        return static_cast<std::int64_t>(*n);
    return std::nullopt;
}

foundation::NSError lowSpaceError()
{
    return foundation::NSError::withDescription("", 0,
        "The recording was stopped because the storage is almost full. The movies recorded so far were saved.");
}

avfoundation::CGAffineTransform savingTransform(const std::shared_ptr<AVCaptureVideoDataOutput>& backOutput,
    AVCaptureVideoOrientation orientation)
{
    // Without the back camera's connection there is nothing to turn from: the pictures stay as
    // delivered.
    auto connection = backOutput ? backOutput->connection(avfoundation::AVMediaType::video) : nullptr;
    return connection ? verorere::rotationTransform(*connection, orientation) : avfoundation::CGAffineTransform::identity();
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

// --- Recording control ---

foundation::Dictionary Composer::recordingAudioSettings(const std::optional<foundation::Dictionary>& recommended)
{
    using namespace avfoundation;
    foundation::Dictionary settings = recommended.value_or(foundation::Dictionary{});
    std::optional<std::int64_t> recommendedChannels = integerSetting(settings, AVNumberOfChannelsKey);
    // The writer takes one or two channels; anything else (the three of some built-in
    // microphones included) is recorded as mono.
    std::int64_t channels = recommendedChannels.value_or(1);
    if (channels != 1 && channels != 2)
        channels = 1;
    settings[AVNumberOfChannelsKey] = static_cast<long long>(channels);
    // The layout always names the channel count that is actually recorded; a recommended layout
    // for another count would make the writer refuse the settings.
    const auto tag = channels == 2 ? coremedia::kAudioChannelLayoutTag_Stereo : coremedia::kAudioChannelLayoutTag_Mono;
    auto layout = settings.find(AVChannelLayoutKey);
    const foundation::Data* layoutData = layout == settings.end() ? nullptr : layout->second.data();
    if (!layoutData || channelLayoutTag(*layoutData) != tag)
        settings[AVChannelLayoutKey] = channelLayoutData(tag);
    if (!settings.contains(AVFormatIDKey))
        settings[AVFormatIDKey] = static_cast<long long>(coremedia::kAudioFormatMPEG4AAC);
    if (!settings.contains(AVSampleRateKey))
        settings[AVSampleRateKey] = 44100.0;
    return settings;
}

std::optional<foundation::Dictionary> Composer::recordingVideoSettings(const std::optional<foundation::Dictionary>& recommended)
{
    using namespace avfoundation;
    if (!recommended)
        return std::nullopt;
    foundation::Dictionary settings = *recommended;
    auto compression = settings.find(AVVideoCompressionPropertiesKey);
    if (compression == settings.end() || !compression->second.dictionary())
        return std::nullopt;
    foundation::Dictionary properties = *compression->second.dictionary();
    properties[AVVideoAllowFrameReorderingKey] = false;
    compression->second = std::move(properties);
    return settings;
}

std::uint64_t Composer::freeSpaceFloor(const foundation::Dictionary& audioSettings, const foundation::Dictionary& videoSettings,
    std::size_t movieCount, bool isMute)
{
    using namespace avfoundation;
    std::int64_t videoBitRate = kReferenceVideoBitRate;
    const auto* compression = videoSettings.contains(AVVideoCompressionPropertiesKey)
        ? videoSettings.at(AVVideoCompressionPropertiesKey).dictionary()
        : nullptr;
    if (auto rate = compression ? integerSetting(*compression, AVVideoAverageBitRateKey) : std::nullopt; rate && *rate > 0) {
        videoBitRate = *rate;
    } else {
        // The writer's own default: the reference rate scaled by pixel count and frame rate.
        const double width = static_cast<double>(integerSetting(videoSettings, AVVideoWidthKey).value_or(1080));
        const double height = static_cast<double>(integerSetting(videoSettings, AVVideoHeightKey).value_or(1920));
        double fps = 30;
        if (compression) {
            if (auto it = compression->find(AVVideoExpectedSourceFrameRateKey); it != compression->end() && it->second.number())
                fps = *it->second.number();
        }
        videoBitRate = static_cast<std::int64_t>(double(kReferenceVideoBitRate) * width * height / (1080.0 * 1920.0) * fps / 30.0);
    }
    std::int64_t audioBitRate = 0;
    if (!isMute) {
        const std::int64_t channels = integerSetting(audioSettings, AVNumberOfChannelsKey).value_or(1);
        if (auto rate = integerSetting(audioSettings, AVEncoderBitRateKey); rate && *rate > 0)
            audioBitRate = *rate;
        else if (auto perChannel = integerSetting(audioSettings, AVEncoderBitRatePerChannelKey); perChannel && *perChannel > 0)
            audioBitRate = *perChannel * channels;
        else
            audioBitRate = kDefaultAudioBitRatePerChannel * channels;
    }
    const std::uint64_t oneMinute = static_cast<std::uint64_t>(videoBitRate + audioBitRate) * 60 / 8;
    return kFreeSpaceReserve + oneMinute * movieCount;
}

void Composer::startRecording(std::optional<uikit::UIDeviceOrientation> orientation, bool isMute)
{
    bool expected = false;
    if (!m_isRecording.compare_exchange_strong(expected, true))
        return;
    if (orientation)
        setVideoOrientation(verorere::videoOrientation(static_cast<int>(*orientation)).value_or(AVCaptureVideoOrientation::portrait));
    m_queue->async([weakSelf = weak_from_this(), isMute] {
        if (auto self = weakSelf.lock())
            self->setUpRecording(isMute);
    });
}

std::shared_ptr<MultiMovieRecorder> Composer::makeMovieRecorder(foundation::Dictionary audioSettings,
    foundation::Dictionary videoSettings, avfoundation::CGAffineTransform transform, const std::vector<MediaOutput>& outputs,
    std::optional<corelocation::CLLocation> location, bool isMute)
{
    return std::make_shared<MultiMovieRecorder>(std::move(audioSettings), std::move(videoSettings), transform, outputs,
        std::move(location), isMute);
}

void Composer::setUpRecording(bool isMute)
{
    auto backAudio = backMicrophoneAudioDataOutput();
    auto backVideo = backCameraVideoDataOutput();
    auto audioSettings = recordingAudioSettings(
        backAudio ? backAudio->recommendedAudioSettingsForAssetWriter(avfoundation::AVFileTypeQuickTimeMovie) : std::nullopt);
    auto videoSettings = recordingVideoSettings(
        backVideo ? backVideo->recommendedVideoSettingsForAssetWriter(avfoundation::AVFileTypeQuickTimeMovie) : std::nullopt);
    foundation::printLine(foundation::describe(audioSettings));
    foundation::printLine(foundation::describe(videoSettings.value_or(foundation::Dictionary{})));
    if (!backAudio || !videoSettings) {
        kykit::logError("Could not set up the movie writers: the back camera or the back microphone is not available.",
            kykit::Logs::app());
        abandonRecording(toNSError(CameraError::configurationFailed));
        return;
    }

    m_currentVideoRecordingOutputs = App::shared().enabledOutputs();
    auto locationManager = App::shared().locationManager();
    m_currentVideoRecordingLocation = locationManager ? locationManager->latestLocation() : std::nullopt;
    const auto transform = savingTransform(backVideo, videoOrientation());
    resetSyncState();
    m_lastFreeSpaceCheck.reset();

    // Distinct outputs only: a repeated one shares its writer.
    std::vector<MediaOutput> distinct;
    for (MediaOutput output : m_currentVideoRecordingOutputs)
        if (!contains(distinct, output))
            distinct.push_back(output);
    m_freeSpaceFloor = freeSpaceFloor(audioSettings, *videoSettings, distinct.size(), isMute);
    m_recordingFolder.clear();
    if (!distinct.empty()) {
        auto folder = verorere::FileIndexManager::temporaryDirectory();
        if (!folder) {
            kykit::logError(folder.error(), kykit::Logs::app());
            m_movieRecorder.reset();
            abandonRecording(toNSError(CameraError::configurationFailed));
            return;
        }
        m_recordingFolder = *folder;
        auto available = photos::availableSpace(m_recordingFolder);
        if (available && *available < m_freeSpaceFloor) {
            kykit::logError("Not enough free space to record: " + std::to_string(*available) + " bytes left, "
                    + std::to_string(m_freeSpaceFloor) + " needed.",
                kykit::Logs::app());
            m_movieRecorder.reset();
            abandonRecording(lowSpaceError());
            return;
        }
    }

    m_movieRecorder = makeMovieRecorder(std::move(audioSettings), std::move(*videoSettings), transform,
        m_currentVideoRecordingOutputs, m_currentVideoRecordingLocation, isMute);
    if (!m_movieRecorder) {
        abandonRecording(toNSError(CameraError::configurationFailed));
        return;
    }
    auto errors = m_movieRecorder->startRecording();
    if (!errors.empty()) {
        // A recording that would silently lack some of its movies is not started at all; the
        // writers that did start have no picture yet, so finishing them only removes their files.
        m_movieRecorder->stopRecording({});
        m_movieRecorder.reset();
        abandonRecording(toNSError(CameraError::configurationFailed));
    }
}

void Composer::abandonRecording(const foundation::NSError& error)
{
    setIsRecording(false);
    postAppError(foundation::NotificationCenter::defaultCenter(), error);
}

void Composer::resetSyncState()
{
    m_currentFrontCameraSampleBuffer.reset();
    m_currentFrontAudioSampleBuffers.clear();
    m_currentBackAudioSampleBuffers.clear();
    m_lastVideoRecordedEndTime.reset();
    m_lastAudioRecordedEndTime.reset();
    m_offset.reset();
}

void Composer::stopRecording()
{
    if (!m_movieRecorder)
        return;
    // The movies of this recording are saved with its own location, whatever a later recording
    // has started with by the time each save begins.
    m_movieRecorder->stopRecording(
        [weakSelf = weak_from_this(), location = m_movieRecorder->location()](MovieResult result) {
            auto self = weakSelf.lock();
            if (!result) {
                // The writer has logged why; the file stays in the temporary folder, where the
                // next start finds it.
                postAppError(foundation::NotificationCenter::defaultCenter(), result.error());
                return;
            }
            if (self) {
                self->saveVideo(*result, location);
                return;
            }
            // The camera closed while the movie was finishing: it stays in the temporary folder
            // and is recovered at the next start.
            auto error = foundation::NSError::withDescription("", 0,
                "The movie could not be saved yet; it will be saved the next time the camera starts.");
            kykit::logError(error, kykit::Logs::app());
            postAppError(foundation::NotificationCenter::defaultCenter(), error);
        });
}

void Composer::saveVideo(const foundation::URL& url, std::optional<corelocation::CLLocation> location)
{
    auto library = makePhotoLibrary();
    library->saveVideos({url}, photos::PHAssetResourceType::video, std::move(location),
        [library](verorere::PhotoLibraryManager::Result result) {
            if (result) {
                kykit::logInfo("Video saved", kykit::Logs::app());
                return;
            }
            kykit::logError(result.error(), kykit::Logs::app());
            postAppError(foundation::NotificationCenter::defaultCenter(), result.error());
        });
}

bool Composer::hasRoomToRecord(CMTime currentVideoTime)
{
    if (m_recordingFolder.empty())
        return true;
    if (m_lastFreeSpaceCheck && (currentVideoTime - *m_lastFreeSpaceCheck).seconds() < kFreeSpaceCheckInterval
        && (currentVideoTime - *m_lastFreeSpaceCheck).seconds() >= 0)
        return true;
    m_lastFreeSpaceCheck = currentVideoTime;
    auto available = photos::availableSpace(m_recordingFolder);
    if (!available || *available >= m_freeSpaceFloor)
        return true;
    stopForLowSpace(*available);
    return false;
}

void Composer::stopForLowSpace(std::uint64_t available)
{
    kykit::logError("The recording stops: " + std::to_string(available) + " bytes left, below the floor of "
            + std::to_string(m_freeSpaceFloor) + ".",
        kykit::Logs::app());
    setIsRecording(false);
    stopRecording();
    postAppError(foundation::NotificationCenter::defaultCenter(), lowSpaceError());
}

// --- Writes and drift compensation ---

void Composer::compensateDrift(CMTime currentVideoTime)
{
    if (!m_lastVideoRecordedEndTime || !m_lastAudioRecordedEndTime)
        return;
    const CMTime lastVideo = *m_lastVideoRecordedEndTime;
    const CMTime lastAudio = *m_lastAudioRecordedEndTime;
    if ((currentVideoTime - lastVideo).seconds() <= 0.3)
        return;
    foundation::printLine("Significant lag at currentVideoTime: " + roundedSeconds(currentVideoTime)
        + ", lastVideoRecordedTime=" + roundedSeconds(lastVideo) + ", lastAudioRecordedEndTime=" + roundedSeconds(lastAudio));

    // Working copies: older audio (to drop) and the audio from the frame on (to keep).
    const double now = currentVideoTime.seconds();
    auto split = std::find_if(m_currentBackAudioSampleBuffers.begin(), m_currentBackAudioSampleBuffers.end(),
        [now](const CMSampleBufferRef& b) { return !(b->presentationTimeStamp().seconds() < now); });
    SampleBuffers drop(m_currentBackAudioSampleBuffers.begin(), split);
    std::deque<CMSampleBufferRef> keep(split, m_currentBackAudioSampleBuffers.end());

    // Take back older audio, newest first, until the audio gap is smaller than the video gap.
    while (true) {
        if (keep.empty()) {
            if (drop.empty()) {
                kykit::logError("🧨 ABORT: All empty!", kykit::Logs::app());
                return;
            }
            keep.push_front(drop.back());
            drop.pop_back();
            continue;
        }
        const CMTime audioGap = keep.front()->presentationTimeStamp() - lastAudio;
        if (currentVideoTime - audioGap > lastVideo)
            break;
        if (drop.empty()) {
            kykit::logError("🧨 ABORT: No more in Delete to borrow!", kykit::Logs::app());
            return;
        }
        keep.push_front(drop.back());
        drop.pop_back();
    }
    foundation::printLine("Offset OK. Breaking loop.");

    m_currentBackAudioSampleBuffers.assign(keep.begin(), keep.end());
    if (m_currentFrontAudioSampleBuffers.size() > keep.size())
        m_currentFrontAudioSampleBuffers.erase(m_currentFrontAudioSampleBuffers.begin(),
            m_currentFrontAudioSampleBuffers.end() - static_cast<std::ptrdiff_t>(keep.size()));
    foundation::printLine("currentBackAudioSampleBuffers count " + std::to_string(m_currentBackAudioSampleBuffers.size())
        + ", front " + std::to_string(m_currentFrontAudioSampleBuffers.size()));

    const CMTime newOffset = keep.front()->presentationTimeStamp() - lastAudio;
    m_offset = m_offset ? *m_offset + newOffset : newOffset;
    ++m_driftCorrectionCount;
    kykit::logInfo("⚠️ There is a newOffset of " + roundedSeconds(newOffset) + "s! Now total offset is " + roundedSeconds(*m_offset)
            + "s.",
        kykit::Logs::app());
}

void Composer::writeVideo(const CMSampleBufferRef& sampleBuffer, MediaOutput output)
{
    if (!m_movieRecorder || !sampleBuffer)
        return;
    const auto& recorders = m_movieRecorder->recorders();
    if (auto it = recorders.find(output); it != recorders.end())
        it->second->appendVideo(verorere::offsettingTime(sampleBuffer, m_offset));
    m_lastVideoRecordedEndTime = sampleBuffer->presentationTimeStamp();
}

void Composer::writeAudio(CMTime currentVideoTime)
{
    if (!isRecording() || !m_movieRecorder)
        return;
    const double now = currentVideoTime.seconds();
    // The buffers up to the first that starts after the frame, in order; the rest stay queued.
    auto takeUpToNow = [now](SampleBuffers& queue) {
        auto end = std::find_if(queue.begin(), queue.end(),
            [now](const CMSampleBufferRef& b) { return b->presentationTimeStamp().seconds() > now; });
        SampleBuffers taken(queue.begin(), end);
        queue.erase(queue.begin(), end);
        return taken;
    };
    const auto& recorders = m_movieRecorder->recorders();
    auto recorderFor = [&](MediaOutput output) -> MovieRecorder* {
        auto it = recorders.find(output);
        return it == recorders.end() ? nullptr : it->second.get();
    };

    MovieRecorder* front = recorderFor(MediaOutput::front);
    MovieRecorder* composite = recorderFor(MediaOutput::composite);
    for (const auto& buffer : takeUpToNow(m_currentFrontAudioSampleBuffers)) {
        auto moved = verorere::offsettingTime(buffer, m_offset);
        if (front)
            front->appendAudio(moved);
        if (composite)
            composite->appendAudio(moved);
    }

    MovieRecorder* back = recorderFor(MediaOutput::back);
    auto taken = takeUpToNow(m_currentBackAudioSampleBuffers);
    for (const auto& buffer : taken) {
        if (back)
            back->appendAudio(verorere::offsettingTime(buffer, m_offset));
    }
    if (!taken.empty()) {
        const auto& last = taken.back();
        m_lastAudioRecordedEndTime = last->presentationTimeStamp() + last->duration();
    }
}

// --- Photo path ---

void Composer::setPhotoLibraryFactory(PhotoLibraryFactory factory)
{
    std::lock_guard lock(m_sharedMutex);
    m_photoLibraryFactory = std::move(factory);
}

std::shared_ptr<verorere::PhotoLibraryManager> Composer::makePhotoLibrary() const
{
    PhotoLibraryFactory factory;
    {
        std::lock_guard lock(m_sharedMutex);
        factory = m_photoLibraryFactory;
    }
    auto library = factory ? factory() : nullptr;
    return library ? library : std::make_shared<verorere::PhotoLibraryManager>();
}

std::vector<foundation::Data> Composer::encodePhotos(const std::vector<CIImage>& pictures, std::size_t& failures) const
{
    const auto turn = savingTransform(backCameraVideoDataOutput(), videoOrientation());
    const auto inverse = turn.inverted();
    const auto colorSpace = coreimage::CGColorSpace::named("kCGColorSpaceDisplayP3").value_or(coreimage::CGColorSpace::deviceRGB());
    // The pictures are encoded side by side (the context takes calls from several threads at
    // once): three full-size 16-bit PNGs one after the other take most of the second a photo may
    // take. The caller's thread encodes the first.
    std::vector<std::optional<foundation::Data>> results(pictures.size());
    auto encode = [&](std::size_t i) {
        const CIImage turned = inverse.isIdentity() ? pictures[i] : pictures[i].transformed(inverse);
        results[i] = m_ciContext->pngRepresentation(turned, coreimage::CIFormat::kCIFormatRGBAh, colorSpace, {});
    };
    if (pictures.size() > 1) {
        std::latch done(static_cast<std::ptrdiff_t>(pictures.size() - 1));
        for (std::size_t i = 1; i < pictures.size(); ++i)
            foundation::DispatchQueue::global(foundation::QualityOfService::userInitiated)->async([&, i] {
                // Counted down whatever happens, so the Composer queue never waits for ever; a
                // picture whose encoding failed stays empty.
                struct CountDown {
                    std::latch& latch;
                    ~CountDown() { latch.count_down(); }
                } countDown{done};
                try {
                    encode(i);
                } catch (...) {
                    results[i].reset();
                }
            });
        encode(0);
        done.wait();
    } else if (!pictures.empty()) {
        encode(0);
    }
    std::vector<foundation::Data> encoded;
    failures = 0;
    for (auto& result : results) {
        if (result)
            encoded.push_back(std::move(*result));
        else
            ++failures;
    }
    return encoded;
}

void Composer::savePhotos(const std::vector<CIImage>& pictures)
{
    // At once, so that the next frame does not take another photo.
    setIsShootingPhoto(false);
    m_queue->async([weakSelf = weak_from_this(), pictures] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        std::size_t failures = 0;
        auto encoded = std::make_shared<const std::vector<foundation::Data>>(self->encodePhotos(pictures, failures));
        auto locationManager = App::shared().locationManager();
        auto location = locationManager ? locationManager->latestLocation() : std::nullopt;
        auto library = self->makePhotoLibrary();
        library->savePhotos(*encoded, std::move(location),
            [weakSelf, library, encoded, failures](verorere::PhotoLibraryManager::Result result) {
                auto& center = foundation::NotificationCenter::defaultCenter();
                if (!result) {
                    kykit::logError(result.error(), kykit::Logs::app());
                    postAppError(center, result.error());
                    return;
                }
                kykit::logInfo("Photo saved", kykit::Logs::app());
                if (auto self = weakSelf.lock()) {
                    if (auto callback = self->composerPhotoTaken())
                        callback(PhotoResult(*encoded));
                }
                if (failures > 0) {
                    // The pictures that encoded are saved; the user still learns that some are missing.
                    auto error = foundation::NSError::withDescription("", 0,
                        failures == 1 ? "One picture of the photo could not be encoded and was not saved."
                                      : std::to_string(failures) + " pictures of the photo could not be encoded and were not saved.");
                    kykit::logError(error, kykit::Logs::app());
                    postAppError(center, error);
                }
            });
    });
}

std::optional<foundation::Data> Composer::compositeFramePNGData() const
{
    auto frame = compositeFrame();
    if (!frame || frame->isEmpty())
        return std::nullopt;
    std::size_t failures = 0;
    auto encoded = encodePhotos({*frame}, failures);
    if (encoded.empty())
        return std::nullopt;
    return std::move(encoded.front());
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
    if (pending && (this->*pending).fetch_add(1) >= kMaxPendingFramesPerCamera) {
        (this->*pending).fetch_sub(1);
        if (pending == &Composer::m_pendingBackFrames)
            ++m_lateBackFrameDrops;
        return;
    }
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

    // 7. The flags are read once, so both branches see the same frame state. A recording that
    // has run out of room ends here, before the disk is full.
    bool recording = isRecording();
    if (recording && !hasRoomToRecord(time))
        recording = false;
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
