#pragma once
// How the movie writer fails, in one shape for both of its halves: AVAssetWriter (the file and the
// life cycle) and the muxer (FFmpeg). It becomes an NSError once, where the writer reports it
// (AVAssetWriter::error, AVAssetWriter::create):
//   operation: AVFoundationErrorDomain, code -11800 ("the operation could not be completed"), `what`
//   file:      NSPOSIXErrorDomain, the errno value, "<what>: <the system's message>"
//   ffmpeg:    "FFmpeg", the FFmpeg status, "<what>: <FFmpeg's message>"

#include <expected>
#include <string>

#include "platform/foundation/NSError.h"

namespace avfoundation::detail {

struct WriterError {
    enum class Kind { operation, file, ffmpeg };

    static WriterError operation(std::string what) { return {Kind::operation, std::move(what), 0}; }
    static WriterError file(std::string what, int errnoValue) { return {Kind::file, std::move(what), errnoValue}; }
    static WriterError ffmpeg(std::string what, int status) { return {Kind::ffmpeg, std::move(what), status}; }

    foundation::NSError toNSError() const;

    Kind kind = Kind::operation;
    std::string what;
    int code = 0; // the errno value (file) or the FFmpeg status (ffmpeg)
};

template <class T = void>
using WriterResult = std::expected<T, WriterError>;

} // namespace avfoundation::detail
