#pragma once
// FFmpeg's own messages (a demuxer on a damaged movie, an encoder's warning) as lines of the
// capture log ("Capture" category), so that they reach the console through its writer like every
// other line: FFmpeg's default callback writes each piece of a message to standard error itself,
// where a console that takes nothing holds the thread that logs, and pieces that two threads log
// at once mix on one line.
//
// routeFfmpegLog(): installs the callback once per process; every way into FFmpeg (a movie or a
// device opened, a muxer, a scaler) calls it first. A message is kept while FFmpeg's log level
// (av_log_get_level: its default, or the one the muxer sets) would have printed it; its pieces are
// joined per thread into one line, which is logged when its newline comes, at the level of its
// most severe piece, with FFmpeg's prefix ("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x…] ") and made printable.

#include <string_view>

#include "platform/foundation/OSLog.h"

namespace avfoundation::detail {

void routeFfmpegLog();

// One piece of a message logged through FFmpeg's av_log on the calling thread, with no context,
// at the FFmpeg level of `type` (error, warning, info, debug): for tests of the joining.
void logThroughFfmpegForTesting(foundation::OSLogType type, std::string_view piece);

} // namespace avfoundation::detail
