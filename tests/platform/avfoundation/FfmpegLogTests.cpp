// FFmpeg's own messages as lines of the capture log.

#include "platform/avfoundation/detail/FfmpegLog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/avfoundation/MovieReader.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

using foundation::OSLogType;

namespace {

struct Line {
    OSLogType type;
    std::string message;
    bool operator==(const Line&) const = default;
    friend void PrintTo(const Line& line, std::ostream* out) { *out << int(line.type) << " \"" << line.message << "\""; }
};

std::vector<Line> ffmpegLines(const testing_support::LogCapture& capture)
{
    std::vector<Line> lines;
    for (const auto& record : capture.records())
        if (record.category == "Capture" && record.message.starts_with("FFmpeg: "))
            lines.push_back({record.type, record.message});
    return lines;
}

} // namespace

// A movie with no index: the demuxer's complaint went past the console's writer, straight to
// standard error from the thread that opened the movie (where a console that takes nothing would
// have held it). It is a line of the capture log now, with FFmpeg's prefix, at its level.
TEST(FfmpegLogTests, ADemuxersComplaintIsALineOfTheCaptureLog)
{
    const auto file = testing_support::makeTempDir("ffmpeg-log") / "no-index.mov";
    // A file type box, then media data and nothing else.
    testing_support::writeFile(file, std::string("\0\0\0\x14" "ftypqt  \0\0\x02\0qt  ", 20) + std::string("\0\0\0\x10" "mdat", 8)
        + std::string(8, 'x'));
    auto capture = testing_support::LogCapture::install();
    EXPECT_FALSE(avfoundation::MovieReader::open(file));
    capture->uninstall();
    const auto lines = ffmpegLines(*capture);
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0].message);
    EXPECT_EQ(lines[0].type, OSLogType::error);
    EXPECT_TRUE(lines[0].message.starts_with("FFmpeg: [mov,mp4,")) << lines[0].message;
    EXPECT_TRUE(lines[0].message.ends_with("] moov atom not found")) << lines[0].message;
}

// FFmpeg logs a message in pieces; two threads logging at once mixed their pieces on one console
// line. Each thread's pieces make one line of their own, logged at its newline at the level of its
// most severe piece; what a thread leaves unfinished is logged as it ends; what FFmpeg's level
// would not print is not logged.
TEST(FfmpegLogTests, EachThreadsPiecesMakeOneLineOfItsOwn)
{
    using avfoundation::detail::logThroughFfmpegForTesting;
    auto capture = testing_support::LogCapture::install();
    std::binary_semaphore begun{0}, between{0};
    std::thread one([&] {
        logThroughFfmpegForTesting(OSLogType::default_, "one: begun, ");
        begun.release();
        between.acquire();
        logThroughFfmpegForTesting(OSLogType::error, "then ended\ntwo: ");
        logThroughFfmpegForTesting(OSLogType::debug, "never printed\n");
        logThroughFfmpegForTesting(OSLogType::default_, "whole\nthree: cut short");
    });
    std::thread other([&] {
        begun.acquire();
        logThroughFfmpegForTesting(OSLogType::default_, "other: in between\n");
        between.release();
    });
    one.join();
    other.join();
    capture->uninstall();
    EXPECT_EQ(ffmpegLines(*capture), (std::vector<Line>{
                                         {OSLogType::default_, "FFmpeg: other: in between"},
                                         {OSLogType::error, "FFmpeg: one: begun, then ended"},
                                         {OSLogType::error, "FFmpeg: two: whole"},
                                         {OSLogType::default_, "FFmpeg: three: cut short"},
                                     }));
}
