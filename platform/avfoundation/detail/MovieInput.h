#pragma once
// Opening a movie file for reading and a decoder for one of its tracks: the steps the movie reader
// and the tests' decoders (platform/avfoundation/testing) share.

#include <expected>
#include <filesystem>
#include <utility>

#include "platform/avfoundation/MovieReader.h"
#include "platform/avfoundation/detail/FfmpegHandles.h"
#include "platform/foundation/NSError.h"

namespace avfoundation::detail {

// The movie with its streams' parameters read; the error names the file.
std::expected<AvFormatInputPtr, foundation::NSError> openMovie(const std::filesystem::path& path, EditLists editLists);

enum class DecoderThreads { automatic, one };

// A decoder for the first stream of `type`, and the stream's index.
std::expected<std::pair<AvCodecContextPtr, int>, foundation::NSError> openDecoder(AVFormatContext& input, AVMediaType type,
    DecoderThreads threads = DecoderThreads::automatic);

} // namespace avfoundation::detail
