// The Composer's recording: starting and stopping the movie writers, the writes of each recorded
// frame and its audio, the drift compensation and the watch of the free space.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/AppError.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/DriftCompensation.h"
#include "Bivista_Pro/engine/MultiMovieRecorder.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Logging.h"
#include "VeRorere/CaptureDevices.h"
#include "VeRorere/FileIndexManager.h"
#include "VeRorere/PhotoLibraryManager.h"
#include "VeRorere/SampleBufferRetiming.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/AVOutputSettings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/photos/AvailableSpace.h"

namespace bivista {

using avfoundation::AVCaptureVideoOrientation;
using coremedia::CMSampleBufferRef;
using coremedia::CMTime;

namespace {

std::optional<std::int64_t> integerSetting(const foundation::Dictionary& settings, const char* key)
{
    auto it = settings.find(key);
    if (it == settings.end())
        return std::nullopt;
    if (auto n = it->second.number())
        return static_cast<std::int64_t>(*n);
    return std::nullopt;
}

// The frame rate the writers are told the pictures come at; 30 where the settings name none.
double expectedFrameRate(const foundation::Dictionary& videoSettings)
{
    using namespace avfoundation;
    auto compression = videoSettings.find(AVVideoCompressionPropertiesKey);
    if (compression == videoSettings.end() || !compression->second.dictionary())
        return 30;
    const auto& properties = *compression->second.dictionary();
    if (auto it = properties.find(AVVideoExpectedSourceFrameRateKey); it != properties.end())
        if (auto fps = it->second.number(); fps && std::isfinite(*fps) && *fps > 0)
            return *fps;
    return 30;
}

// One frame at that rate, exact to the microsecond.
CMTime frameDurationOf(const foundation::Dictionary& videoSettings)
{
    return coremedia::CMTimeMakeWithSeconds(1.0 / expectedFrameRate(videoSettings), 1'000'000);
}

foundation::NSError userError(std::string_view key)
{
    return foundation::NSError::withDescription("", 0, kykit::localizedString(key, std::nullopt, *foundation::Bundle::main()));
}

// The reason a recording could not be set up, for the log and for the user.
foundation::NSError setUpError(const std::string& message)
{
    return foundation::NSError::withDescription(kCameraErrorDomain, static_cast<long>(CameraError::configurationFailed), message);
}

// Hands the buffers of `queue` up to the first that starts after `now` to `write`, in order, and
// takes them off the queue; the rest stay queued. Returns the end time of the last one handed.
template <class Write>
std::optional<CMTime> writeUpTo(Composer::SampleBuffers& queue, double now, Write write)
{
    auto end = std::find_if(queue.begin(), queue.end(), [now](const CMSampleBufferRef& b) { return b->presentationTimeStamp().seconds() > now; });
    if (end == queue.begin())
        return std::nullopt;
    for (auto it = queue.begin(); it != end; ++it)
        write(*it);
    const auto& last = *(end - 1);
    const CMTime lastEnd = last->presentationTimeStamp() + last->duration();
    queue.erase(queue.begin(), end);
    return lastEnd;
}

} // namespace

// --- Writer settings ---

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
    std::size_t movieCount, Sound sound)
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
        const double fps = expectedFrameRate(videoSettings);
        videoBitRate = static_cast<std::int64_t>(double(kReferenceVideoBitRate) * width * height / (1080.0 * 1920.0) * fps / 30.0);
    }
    std::int64_t audioBitRate = 0;
    if (sound == Sound::recorded) {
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

// --- Starting and stopping ---

void Composer::setRecordingOutputs(std::optional<std::vector<MediaOutput>> outputs)
{
    m_queue->async([weakSelf = weak_from_this(), outputs = std::move(outputs)]() mutable {
        if (auto self = weakSelf.lock()) {
            self->m_recordingOutputs = std::move(outputs);
            self->m_nextRecordingPrepared = false;
        }
    });
}

void Composer::startRecording(std::optional<uikit::UIDeviceOrientation> orientation, bool isMute)
{
    bool expected = false;
    if (!m_isRecording.compare_exchange_strong(expected, true))
        return;
    if (orientation)
        setVideoOrientation(verorere::videoOrientation(static_cast<int>(*orientation)).value_or(AVCaptureVideoOrientation::portrait));
    // Set up once the encoders being prepared for it are ready (see AVAssetWriter::afterPreparations):
    // up to a few tenths of a second later when the camera has only just started. A stop or
    // another start meanwhile leaves this one to be set up by nobody.
    const auto start = ++m_recordingStarts;
    avfoundation::AVAssetWriter::afterPreparations(m_queue,
        [weakSelf = weak_from_this(), sound = isMute ? Sound::muted : Sound::recorded, start] {
            auto self = weakSelf.lock();
            if (self && self->isRecording() && self->m_recordingStarts.load() == start)
                self->setUpRecording(sound);
        });
}

std::shared_ptr<MultiMovieRecorder> Composer::makeMovieRecorder(foundation::Dictionary audioSettings,
    foundation::Dictionary videoSettings, avfoundation::CGAffineTransform transform, const std::vector<MediaOutput>& outputs,
    std::optional<corelocation::CLLocation> location, Sound sound)
{
    m_queue->assertCurrent();
    return std::make_shared<MultiMovieRecorder>(std::move(audioSettings), std::move(videoSettings), transform, outputs,
        std::move(location), sound);
}

Composer::RecordingSettings Composer::recordingSettings() const
{
    auto backAudio = backMicrophoneAudioDataOutput();
    auto backVideo = backCameraVideoDataOutput();
    return {recordingAudioSettings(
                backAudio ? backAudio->recommendedAudioSettingsForAssetWriter(avfoundation::AVFileTypeQuickTimeMovie) : std::nullopt),
        recordingVideoSettings(
            backVideo ? backVideo->recommendedVideoSettingsForAssetWriter(avfoundation::AVFileTypeQuickTimeMovie) : std::nullopt),
        backAudio != nullptr};
}

std::vector<MediaOutput> Composer::distinctRecordingOutputs() const
{
    m_queue->assertCurrent();
    std::vector<MediaOutput> distinct;
    for (MediaOutput output : m_recordingOutputs ? *m_recordingOutputs : m_savingSettings->enabledOutputs())
        if (std::ranges::find(distinct, output) == distinct.end())
            distinct.push_back(output);
    return distinct;
}

void Composer::prepareNextRecording()
{
    m_queue->assertCurrent();
    auto [audioSettings, videoSettings, hasMicrophone] = recordingSettings();
    // The camera's first pictures may come before its microphone is set up: asked again with the
    // next picture, as a recording could not start yet either.
    if (!videoSettings || !hasMicrophone)
        return;
    m_nextRecordingPrepared = true;
    // Settings the writers would refuse are reported when a recording starts with them.
    if (const auto count = distinctRecordingOutputs().size(); count > 0)
        avfoundation::AVAssetWriter::prepareEncoders(*videoSettings, audioSettings, count);
}

void Composer::setUpRecording(Sound sound)
{
    m_queue->assertCurrent();
    auto [audioSettings, videoSettings, hasMicrophone] = recordingSettings();
    foundation::printLine(foundation::describe(audioSettings));
    foundation::printLine(foundation::describe(videoSettings.value_or(foundation::Dictionary{})));
    if (!hasMicrophone || !videoSettings) {
        auto reason = setUpError("Could not set up the movie writers: the back camera or the back microphone is not available.");
        kykit::logError(reason, kykit::Logs::app());
        abandonRecording(toNSError(CameraError::configurationFailed, reason));
        return;
    }

    m_currentVideoRecordingOutputs = m_recordingOutputs ? *m_recordingOutputs : m_savingSettings->enabledOutputs();
    auto locationManager = App::shared().locationManager();
    auto location = locationManager ? locationManager->latestLocation() : std::nullopt;
    const auto transform = savingTransform();
    resetSyncState();
    m_recordingFrameDuration = frameDurationOf(*videoSettings);
    m_lastFreeSpaceCheck.reset();
    m_recordingAccount.start();

    const auto distinct = distinctRecordingOutputs();
    m_freeSpaceFloor = freeSpaceFloor(audioSettings, *videoSettings, distinct.size(), sound);
    m_recordingFolder.clear();
    if (!distinct.empty()) {
        auto folder = verorere::FileIndexManager::temporaryDirectory();
        if (!folder) {
            kykit::logError(folder.error(), kykit::Logs::app());
            m_movieRecorder.reset();
            abandonRecording(toNSError(CameraError::configurationFailed, folder.error()));
            return;
        }
        m_recordingFolder = *folder;
        auto available = photos::availableSpace(m_recordingFolder);
        if (available && *available < m_freeSpaceFloor) {
            kykit::logError("Not enough free space to record: " + std::to_string(*available) + " bytes left, "
                    + std::to_string(m_freeSpaceFloor) + " needed.",
                kykit::Logs::app());
            m_movieRecorder.reset();
            abandonRecording(userError("recording-not-started-low-space"));
            return;
        }
    }

    auto recorder = makeMovieRecorder(std::move(audioSettings), std::move(*videoSettings), transform,
        m_currentVideoRecordingOutputs, std::move(location), sound);
    if (!recorder) {
        auto reason = setUpError("The movie writers could not be made.");
        kykit::logError(reason, kykit::Logs::app());
        m_movieRecorder.reset();
        abandonRecording(toNSError(CameraError::configurationFailed, reason));
        return;
    }
    // A writer that fails while recording stops the recording at once. The handler runs on the
    // writer's queue and holds nothing of the Composer but weak references.
    recorder->setFailureHandler([weakSelf = weak_from_this(), weakQueue = std::weak_ptr<foundation::DispatchQueue>(m_queue),
                                    weakRecorder = std::weak_ptr<MultiMovieRecorder>(recorder)](const foundation::NSError& error) {
        if (auto queue = weakQueue.lock()) {
            queue->async([weakSelf, weakRecorder, error] {
                auto self = weakSelf.lock();
                auto failed = weakRecorder.lock();
                if (self && failed)
                    self->stopForWriteFailure(*failed, error);
            });
        }
    });
    m_movieRecorder = recorder;
    auto errors = m_movieRecorder->startRecording();
    if (!errors.empty()) {
        // A recording that would silently lack some of its movies is not started at all; the
        // writers that did start have no picture yet, so finishing them only removes their files.
        m_movieRecorder->stopRecording({});
        m_movieRecorder.reset();
        std::string reasons; // each once: the writers of one recording share their settings
        for (const auto& error : errors)
            if (reasons.find(error.localizedDescription()) == std::string::npos)
                reasons += (reasons.empty() ? "" : " ") + error.localizedDescription();
        abandonRecording(toNSError(CameraError::configurationFailed, setUpError(reasons)));
    }
}

void Composer::abandonRecording(const foundation::NSError& error)
{
    m_queue->assertCurrent();
    setIsRecording(false);
    m_nextRecordingPrepared = false;
    postAppError(foundation::NotificationCenter::defaultCenter(), error);
}

void Composer::resetSyncState()
{
    m_queue->assertCurrent();
    m_currentFrontCameraSampleBuffer.reset();
    m_currentFrontAudioSampleBuffers.clear();
    m_currentBackAudioSampleBuffers.clear();
    m_lastVideoRecordedEndTime.reset();
    m_lastAudioRecordedEndTime.reset();
    m_offset.reset();
}

void Composer::stopRecording()
{
    m_queue->assertCurrent();
    // The recording is let go of here, so that a second stop (the Composer's own, on a full disk,
    // racing the one the session queue had already posted) finds none and does nothing: its
    // writers would answer again with movies already moved into the library.
    auto recorder = std::exchange(m_movieRecorder, nullptr);
    if (!recorder)
        return;
    m_nextRecordingPrepared = false;
    if (auto account = m_recordingAccount.stop(); !account.empty())
        kykit::logDefault(account, kykit::Logs::app());
    // Each movie finishes on its writer's thread, possibly after the Composer is gone (or while the
    // program ends): the completion holds the Composer weakly and everything else it uses, its log
    // included, by value. The movies of this recording are saved with its own location, whatever a
    // later recording has started with by the time each save begins.
    recorder->stopRecording(
        [weakSelf = weak_from_this(), location = recorder->location(), log = kykit::Logs::app()](MovieResult result) {
        if (!result) {
            // The writer has logged why; the file stays in the temporary folder, where the next
            // start finds it.
            postAppError(foundation::NotificationCenter::defaultCenter(), result.error());
            return;
        }
        if (auto self = weakSelf.lock()) {
            self->saveVideo(*result, location);
            return;
        }
        // The camera closed while the movie was finishing: it stays in the temporary folder and
        // is recovered at the next start.
        auto error = foundation::NSError::withDescription("", 0,
            "The movie could not be saved yet; it will be saved the next time the camera starts.");
        kykit::logError(error, log);
        postAppError(foundation::NotificationCenter::defaultCenter(), error);
    });
}

void Composer::saveVideo(HeldMovie movie, std::optional<corelocation::CLLocation> location)
{
    auto library = makePhotoLibrary();
    // The library answers on its own thread: the answer needs nothing of the Composer and holds
    // its log by value. It holds the movie's file too, so that no recovery (of another start, or of
    // this one) takes the movie while the library moves it, however long that waits.
    library->saveVideos({movie}, photos::PHAssetResourceType::video, std::move(location),
        [library, movie, log = kykit::Logs::app()](verorere::PhotoLibraryManager::Result result) {
            if (result) {
                kykit::logInfo("Video saved", log);
                return;
            }
            kykit::logError(result.error(), log);
            postAppError(foundation::NotificationCenter::defaultCenter(), result.error());
        });
}

// --- Free space ---

bool Composer::hasRoomToRecord(CMTime currentVideoTime)
{
    m_queue->assertCurrent();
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
    m_queue->assertCurrent();
    kykit::logError("The recording stops: " + std::to_string(available) + " bytes left, below the floor of "
            + std::to_string(m_freeSpaceFloor) + ".",
        kykit::Logs::app());
    setIsRecording(false);
    stopRecording();
    postAppError(foundation::NotificationCenter::defaultCenter(), userError("recording-stopped-low-space"));
}

void Composer::stopForWriteFailure(const MultiMovieRecorder& recorder, const foundation::NSError& error)
{
    m_queue->assertCurrent();
    // Only the recording in progress is stopped: a writer of one already stopped reports through
    // its movie's completion.
    if (&recorder != m_movieRecorder.get())
        return;
    kykit::logError("The recording stops: a movie could not be written: " + error.localizedDescription(), kykit::Logs::app());
    setIsRecording(false);
    // The reason comes first; what becomes of each movie follows from its writer. A failed movie
    // that plays up to its last whole fragment is saved with the others.
    auto stopped = userError("recording-stopped-write-failed");
    postAppError(foundation::NotificationCenter::defaultCenter(),
        withReason(foundation::NSError(error.domain(), error.code(), stopped.userInfo()), error));
    stopRecording();
}

// --- The writes of a recorded frame ---

void Composer::compensateDrift(CMTime currentVideoTime)
{
    m_queue->assertCurrent();
    const auto drift = DriftCompensation::decide(currentVideoTime, m_lastVideoRecordedEndTime, m_lastAudioRecordedEndTime,
        m_currentBackAudioSampleBuffers, m_currentFrontAudioSampleBuffers.size(), m_offset, m_recordingFrameDuration);
    if (drift.outcome == DriftCompensation::Outcome::noLag)
        return;
    if (drift.outcome == DriftCompensation::Outcome::compensated) {
        using Difference = SampleBuffers::difference_type;
        m_currentBackAudioSampleBuffers.erase(m_currentBackAudioSampleBuffers.begin(),
            m_currentBackAudioSampleBuffers.begin() + static_cast<Difference>(drift.backAudioDropped));
        m_currentFrontAudioSampleBuffers.erase(m_currentFrontAudioSampleBuffers.begin(),
            m_currentFrontAudioSampleBuffers.begin() + static_cast<Difference>(drift.frontAudioDropped));
        m_offset = drift.totalOffset;
        ++m_driftCorrectionCount;
    }
    drift.log();
}

void Composer::writeVideo(const CMSampleBufferRef& sampleBuffer, MediaOutput output)
{
    m_queue->assertCurrent();
    if (!m_movieRecorder || !sampleBuffer)
        return;
    const auto& recorders = m_movieRecorder->recorders();
    if (auto it = recorders.find(output); it != recorders.end()) {
        m_recordingAccount.handed(output);
        it->second->appendVideo(verorere::offsettingTime(sampleBuffer, m_offset));
    }
    m_lastVideoRecordedEndTime = sampleBuffer->presentationTimeStamp();
}

void Composer::writeAudio(CMTime currentVideoTime)
{
    m_queue->assertCurrent();
    if (!isRecording() || !m_movieRecorder)
        return;
    const double now = currentVideoTime.seconds();
    const auto& recorders = m_movieRecorder->recorders();
    auto recorderFor = [&](MediaOutput output) -> MovieRecorder* {
        auto it = recorders.find(output);
        return it == recorders.end() ? nullptr : it->second.get();
    };

    // The front microphone is heard in the front movie and the composite, the back one in the
    // back movie; a muted recording still drains both queues.
    MovieRecorder* front = recorderFor(MediaOutput::front);
    MovieRecorder* composite = recorderFor(MediaOutput::composite);
    writeUpTo(m_currentFrontAudioSampleBuffers, now, [&](const CMSampleBufferRef& buffer) {
        auto moved = verorere::offsettingTime(buffer, m_offset);
        if (front)
            front->appendAudio(moved);
        if (composite)
            composite->appendAudio(moved);
    });

    MovieRecorder* back = recorderFor(MediaOutput::back);
    auto lastEnd = writeUpTo(m_currentBackAudioSampleBuffers, now, [&](const CMSampleBufferRef& buffer) {
        if (back)
            back->appendAudio(verorere::offsettingTime(buffer, m_offset));
    });
    if (lastEnd)
        m_lastAudioRecordedEndTime = *lastEnd;
}

} // namespace bivista
