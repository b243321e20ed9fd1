#include "Bivista_Pro/engine/MovieRecorder.h"

#include <string>

#include "Kykit2/services/Logging.h"
#include "platform/foundation/PropertyList.h"

namespace bivista {

namespace {

foundation::NSError recorderError(const std::string& message)
{
    return foundation::NSError::withDescription("AVFoundationErrorDomain", -11800, message);
}

// The writer's refusal of an input, with the writer's own reason.
foundation::NSError refusal(const char* what, const avfoundation::AVAssetWriter& writer, const avfoundation::AVAssetWriterInput& input)
{
    std::string message = std::string("The movie writer refused the ") + what + ".";
    if (auto reason = writer.addRefusal(input))
        message += " " + reason->localizedDescription();
    return recorderError(message);
}

// A failed writer whose file still plays up to its last whole fragment.
bool leftAPlayableMovie(const foundation::NSError& error)
{
    auto it = error.userInfo().find(avfoundation::AVErrorRecordingSuccessfullyFinishedKey);
    return it != error.userInfo().end() && it->second.boolean().value_or(false);
}

} // namespace

MovieRecorder::MovieRecorder(foundation::Dictionary audioSettings, foundation::Dictionary videoSettings,
    avfoundation::CGAffineTransform videoTransform, Sound sound)
    : m_videoTransform(videoTransform)
    , m_videoSettings(std::move(videoSettings))
    , m_audioSettings(std::move(audioSettings))
    , m_isMute(sound == Sound::muted)
{
}

std::expected<void, foundation::NSError> MovieRecorder::startRecording(verorere::TemporaryMovie movie,
    const std::optional<std::vector<avfoundation::AVMetadataItem>>& metadata)
{
    auto fail = [&movie](foundation::NSError error) -> std::expected<void, foundation::NSError> {
        kykit::logError(error, kykit::Logs::app());
        movie.discard(); // the empty file made for the movie
        return std::unexpected(std::move(error));
    };
    // Through the held file, not its name: a name removed (a cache cleaner, a user) before the
    // first picture must not send the movie into a new file nobody holds, or nowhere.
    auto writer = avfoundation::AVAssetWriter::create(movie.url(), movie.descriptor(), avfoundation::AVFileTypeQuickTimeMovie);
    if (!writer)
        return fail(writer.error());
    std::shared_ptr<avfoundation::AVAssetWriterInput> audioInput;
    if (!m_isMute) {
        audioInput = avfoundation::AVAssetWriterInput::create(avfoundation::AVMediaType::audio, m_audioSettings);
        audioInput->setExpectsMediaDataInRealTime(true);
        if (!(*writer)->add(audioInput))
            return fail(refusal("audio settings", **writer, *audioInput));
    }
    auto videoInput = avfoundation::AVAssetWriterInput::create(avfoundation::AVMediaType::video, m_videoSettings);
    videoInput->setExpectsMediaDataInRealTime(true);
    videoInput->setTransform(m_videoTransform);
    if (!(*writer)->add(videoInput))
        return fail(refusal("video settings", **writer, *videoInput));
    if (metadata)
        (*writer)->setMetadata(*metadata);
    if (m_failureHandler) {
        // The writer is held weakly: the observation belongs to this recorder, which owns the writer.
        m_writerStatus = (*writer)->observeStatus(
            [handler = m_failureHandler, weakWriter = std::weak_ptr<avfoundation::AVAssetWriter>(*writer)](
                const avfoundation::AVAssetWriterStatus& status) {
                if (status != avfoundation::AVAssetWriterStatus::failed)
                    return;
                auto writer = weakWriter.lock();
                if (auto error = writer ? writer->error() : std::nullopt)
                    handler(*error);
            });
    }
    m_assetWriterAudioInput = std::move(audioInput);
    m_assetWriterVideoInput = std::move(videoInput);
    m_assetWriter = std::move(*writer);
    m_movie = std::move(movie);
    m_isRecording = true;
    return {};
}

void MovieRecorder::appendVideo(const coremedia::CMSampleBufferRef& sample)
{
    if (!m_isRecording || !m_assetWriter || !sample)
        return;
    if (m_assetWriter->status() == avfoundation::AVAssetWriterStatus::unknown) {
        if (!m_assetWriter->startWriting()) {
            kykit::logError(m_assetWriter->error().value_or(recorderError("The movie writer could not start.")), kykit::Logs::app());
            return;
        }
        kykit::logInfo("startTime: " + foundation::realTextForm(sample->presentationTimeStamp().seconds()), kykit::Logs::app());
        m_assetWriter->startSession(sample->presentationTimeStamp());
    }
    if (m_assetWriter->status() == avfoundation::AVAssetWriterStatus::writing && m_assetWriterVideoInput) {
        if (m_assetWriterVideoInput->isReadyForMoreMediaData())
            m_assetWriterVideoInput->append(sample);
        else
            kykit::logDebug("recordVideo input NOT ready", kykit::Logs::app());
    }
}

void MovieRecorder::appendAudio(const coremedia::CMSampleBufferRef& sample)
{
    if (!m_isRecording || m_isMute || !m_assetWriter || !m_assetWriterAudioInput || !sample)
        return;
    if (m_assetWriter->status() != avfoundation::AVAssetWriterStatus::writing)
        return;
    if (m_assetWriterAudioInput->isReadyForMoreMediaData())
        m_assetWriterAudioInput->append(sample);
    else
        kykit::logDebug("recordAudio input NOT ready", kykit::Logs::app());
}

void MovieRecorder::finish(std::function<void(MovieResult)> completion)
{
    m_isRecording = false;
    if (!m_assetWriter || m_finished)
        return;
    m_finished = true;
    // From here on the completion tells what becomes of the movie.
    m_writerStatus.invalidate();
    if (m_assetWriter->status() == avfoundation::AVAssetWriterStatus::unknown) {
        // Never got a picture: there is no movie, only the empty file made for it.
        m_movie->discard();
        m_movie.reset();
        return;
    }
    // The writer finishes on its own thread, possibly after this recorder is gone: the completion
    // holds the writer, the movie file and its log by value, nothing of the recorder. A movie that
    // is passed on takes its file along, held; a failed one lets go of it before the failure is
    // told, for the next start to find.
    auto writer = m_assetWriter;
    HeldMovie movie = std::make_shared<const verorere::TemporaryMovie>(std::move(*m_movie)); // set with the writer
    m_movie.reset();
    writer->finishWriting([writer, movie = std::move(movie), completion = std::move(completion), log = kykit::Logs::app()]() mutable {
        auto error = writer->status() == avfoundation::AVAssetWriterStatus::completed
            ? std::nullopt
            : std::optional(writer->error().value_or(recorderError("The movie could not be completed.")));
        if (error)
            kykit::logError(*error, log);
        if (!error || leftAPlayableMovie(*error)) {
            if (completion)
                completion(std::move(movie));
            return;
        }
        movie.reset();
        if (completion)
            completion(std::unexpected(*error));
    });
}

} // namespace bivista
