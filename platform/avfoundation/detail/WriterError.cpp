#include "platform/avfoundation/detail/WriterError.h"

#include <cstring>

#include "platform/avfoundation/detail/FfmpegHandles.h"

namespace avfoundation::detail {

namespace {

constexpr const char* kAVFoundationErrorDomain = "AVFoundationErrorDomain";
constexpr long kUnknownError = -11800;

} // namespace

foundation::NSError WriterError::toNSError() const
{
    switch (kind) {
    case Kind::operation:
        return foundation::NSError::withDescription(kAVFoundationErrorDomain, kUnknownError, what);
    case Kind::file:
        return foundation::NSError::withDescription("NSPOSIXErrorDomain", code, what + ": " + std::strerror(code));
    case Kind::ffmpeg:
        return ffmpegError(what, code);
    }
    return foundation::NSError::withDescription(kAVFoundationErrorDomain, kUnknownError, what);
}

} // namespace avfoundation::detail
