/*
 * Builds one MovieRecorder per output, all with the same settings, and starts and stops them as a
 * group. startRecording builds one metadata list: the software item, a creation date and the
 * location when there is one. It then walks the recorders in the map's key order, giving each the
 * next numbered file from the file index. A failure is gathered and the loop goes on, so one
 * output failing does not stop the others. setFailureHandler and stopRecording hand the same
 * callable to every recorder.
 */
#include "Bivista_Pro/engine/MultiMovieRecorder.h"

#include "Kykit2/services/Logging.h"
#include "VeRorere/MovieMetadata.h"
#include "platform/foundation/Date.h"

namespace bivista {

MultiMovieRecorder::MultiMovieRecorder(foundation::Dictionary audioSettings, foundation::Dictionary videoSettings,
    avfoundation::CGAffineTransform videoTransform, const std::vector<MediaOutput>& outputs,
    std::optional<corelocation::CLLocation> location, Sound sound)
    : m_location(std::move(location))
{
    // The map is keyed by output, so a repeated output in `outputs` replaces the recorder made
    // before it; there is at most one recorder per output.
    for (MediaOutput output : outputs)
        m_recorders[output] = std::make_shared<MovieRecorder>(audioSettings, videoSettings, videoTransform, sound);
}

void MultiMovieRecorder::setFailureHandler(MovieRecorder::FailureHandler handler)
{
    for (auto& [output, recorder] : m_recorders)
        recorder->setFailureHandler(handler);
}

std::vector<foundation::NSError> MultiMovieRecorder::startRecording()
{
    // The date is read once, so every movie of this recording carries the same creation date.
    std::vector<avfoundation::AVMetadataItem> metadata{verorere::softwareMetadataItem("Bivista"),
        verorere::creationDateMetadataItem(foundation::Date::now())};
    if (m_location)
        metadata.push_back(verorere::locationMetadataItem(*m_location));
    std::vector<foundation::NSError> errors;
    for (auto& [output, recorder] : m_recorders) {
        auto movie = m_fileIndex.nextMovieFile();
        // A file that cannot be made never reaches a recorder, so it is logged here; a writer that
        // fails to start is logged by its recorder.
        if (!movie) {
            kykit::logError(movie.error(), kykit::Logs::app());
            errors.push_back(movie.error());
            continue;
        }
        if (auto started = recorder->startRecording(std::move(*movie), metadata); !started)
            errors.push_back(started.error());
    }
    return errors;
}

void MultiMovieRecorder::stopRecording(std::function<void(MovieResult)> completion)
{
    // finish takes its completion by value, so each recorder holds its own copy.
    for (auto& [output, recorder] : m_recorders)
        recorder->finish(completion);
}

} // namespace bivista
