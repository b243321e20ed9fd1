#pragma once
// One QuickTime movie of a recording: one asset writer with a real-time video input and, unless
// muted, a real-time audio input. The writer's session starts at the first video buffer; audio
// before that is dropped, and a buffer that finds its input busy is dropped (logged at debug
// level), never waited for.
//
// A writer that cannot be created, cannot start or finishes failed is logged at error level and
// reported as an error, never passed on as a finished movie; the one exception is a writer that
// failed but left a movie that plays up to its last whole fragment (a disk that filled up): that
// movie is passed on. A recorder stopped before its first picture reports nothing and removes its
// empty file. Only the first finish() does anything.
//
// A writer that fails while recording is told to the failure handler at once (on the writer's
// queue, or on the caller's when the writer cannot start), so that the recording can stop instead
// of dropping every later picture.
//
// The recorder holds its movie file (TemporaryMovie.h) while it records and hands it on with the
// finished movie, so that the file stays held until its save lets go; a failed movie's file is let
// go of once its completion has run, for the next start to recover. The writer writes through the
// held descriptor, so a movie whose name is removed while it is recorded is still written whole.
//
// Used on the composer queue; the completion of finish() runs on the writer's own thread, possibly
// after the recorder is gone: it holds the writer and the movie file, never the recorder.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VeRorere/TemporaryMovie.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/AVMetadataItem.h"
#include "platform/avfoundation/CGAffineTransform.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

namespace bivista {

// Whether a movie has a sound track.
enum class Sound { recorded, muted };

// A finished movie file, still held, or why the movie failed. Whoever gets the file saves it and
// lets go of it once the photo library has answered.
using HeldMovie = std::shared_ptr<const verorere::TemporaryMovie>;
using MovieResult = std::expected<HeldMovie, foundation::NSError>;

class MovieRecorder {
public:
    MovieRecorder(foundation::Dictionary audioSettings, foundation::Dictionary videoSettings, avfoundation::CGAffineTransform videoTransform,
        Sound sound);
    virtual ~MovieRecorder() = default;

    std::shared_ptr<avfoundation::AVAssetWriter> assetWriter() const { return m_assetWriter; }
    std::shared_ptr<avfoundation::AVAssetWriterInput> assetWriterVideoInput() const { return m_assetWriterVideoInput; }
    void setAssetWriterVideoInput(std::shared_ptr<avfoundation::AVAssetWriterInput> input) { m_assetWriterVideoInput = std::move(input); }
    std::shared_ptr<avfoundation::AVAssetWriterInput> assetWriterAudioInput() const { return m_assetWriterAudioInput; }
    void setAssetWriterAudioInput(std::shared_ptr<avfoundation::AVAssetWriterInput> input) { m_assetWriterAudioInput = std::move(input); }
    const avfoundation::CGAffineTransform& videoTransform() const { return m_videoTransform; }
    void setVideoTransform(avfoundation::CGAffineTransform transform) { m_videoTransform = transform; }
    const foundation::Dictionary& videoSettings() const { return m_videoSettings; }
    void setVideoSettings(foundation::Dictionary settings) { m_videoSettings = std::move(settings); }
    const foundation::Dictionary& audioSettings() const { return m_audioSettings; }
    void setAudioSettings(foundation::Dictionary settings) { m_audioSettings = std::move(settings); }
    bool isMute() const { return m_isMute; }
    void setIsMute(bool mute) { m_isMute = mute; }
    bool isRecording() const { return m_isRecording; }
    void setIsRecording(bool recording) { m_isRecording = recording; }
    // Set before startRecording: told, with the writer's error, when the writer fails while
    // recording (not after finish).
    using FailureHandler = std::function<void(const foundation::NSError&)>;
    void setFailureHandler(FailureHandler handler) { m_failureHandler = std::move(handler); }

    // Creates the writer of the held movie file and its inputs (audio first) and starts
    // recording; the recorder holds the file from here on. On failure nothing is kept (the empty
    // file is removed), the recorder stays idle and the error is logged and returned.
    virtual std::expected<void, foundation::NSError> startRecording(verorere::TemporaryMovie movie,
        const std::optional<std::vector<avfoundation::AVMetadataItem>>& metadata);
    // Ends the recorder; a writer that has started is finished and `completion` gets the movie or
    // the error (on the writer's thread).
    virtual void finish(std::function<void(MovieResult)> completion);
    virtual void appendVideo(const coremedia::CMSampleBufferRef& sample);
    virtual void appendAudio(const coremedia::CMSampleBufferRef& sample);

private:
    std::shared_ptr<avfoundation::AVAssetWriter> m_assetWriter;
    std::shared_ptr<avfoundation::AVAssetWriterInput> m_assetWriterVideoInput;
    std::shared_ptr<avfoundation::AVAssetWriterInput> m_assetWriterAudioInput;
    avfoundation::CGAffineTransform m_videoTransform;
    foundation::Dictionary m_videoSettings;
    foundation::Dictionary m_audioSettings;
    bool m_isMute = false;
    bool m_isRecording = false;
    bool m_finished = false;
    FailureHandler m_failureHandler;
    avfoundation::NSKeyValueObservation m_writerStatus;
    std::optional<verorere::TemporaryMovie> m_movie; // held from the start until finish() hands it on
};

} // namespace bivista
