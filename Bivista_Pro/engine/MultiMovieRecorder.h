#pragma once
// The movie writers of one recording: one MovieRecorder per output (composite, back, front), with
// the same settings, transform and sound, shared metadata (the software "Bivista", the creation
// date, which names a movie recovered after a crash, and, when known, the location) and numbered files from one FileIndexManager ("BV_0001.mov", ...), each
// held by its recorder from the moment it is made (see MovieRecorder.h).
//
// Used on the composer queue; the completions of stopRecording run on the writers' threads, one
// per movie that finishes, in the order they finish, possibly after this object is gone (each
// holds its own writer and a copy of the completion).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Bivista_Pro/engine/MediaOutput.h"
#include "Bivista_Pro/engine/MovieRecorder.h"
#include "VeRorere/FileIndexManager.h"
#include "platform/corelocation/CLLocation.h"

namespace bivista {

class MultiMovieRecorder {
public:
    MultiMovieRecorder(foundation::Dictionary audioSettings, foundation::Dictionary videoSettings,
        avfoundation::CGAffineTransform videoTransform, const std::vector<MediaOutput>& outputs,
        std::optional<corelocation::CLLocation> location, Sound sound);
    virtual ~MultiMovieRecorder() = default;

    std::map<MediaOutput, std::shared_ptr<MovieRecorder>>& recorders() { return m_recorders; }
    const std::map<MediaOutput, std::shared_ptr<MovieRecorder>>& recorders() const { return m_recorders; }
    void setRecorders(std::map<MediaOutput, std::shared_ptr<MovieRecorder>> recorders) { m_recorders = std::move(recorders); }
    const std::optional<corelocation::CLLocation>& location() const { return m_location; }
    void setLocation(std::optional<corelocation::CLLocation> location) { m_location = std::move(location); }
    const verorere::FileIndexManager& fileIndex() const { return m_fileIndex; }

    // Set before startRecording: told when any of the writers fails while recording (see
    // MovieRecorder::setFailureHandler), once per failed writer.
    void setFailureHandler(MovieRecorder::FailureHandler handler);
    // Gives every recorder the next numbered file and starts it. An output whose file or writer
    // cannot be made has no movie; its error is logged and returned (the caller reports it).
    virtual std::vector<foundation::NSError> startRecording();
    // Ends every recorder; `completion` gets each movie that finishes, or its error. Only the
    // first call finishes anything.
    virtual void stopRecording(std::function<void(MovieResult)> completion);

private:
    std::map<MediaOutput, std::shared_ptr<MovieRecorder>> m_recorders;
    verorere::FileIndexManager m_fileIndex{"BV"};
    std::optional<corelocation::CLLocation> m_location;
};

} // namespace bivista
