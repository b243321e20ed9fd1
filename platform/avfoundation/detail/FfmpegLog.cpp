#include "platform/avfoundation/detail/FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/avfoundation/detail/CaptureLog.h"
#include "platform/foundation/PrintableText.h"

namespace avfoundation::detail {

namespace {

// Longer than any message FFmpeg writes; a line that grows past it without a newline is logged as
// it is, so a runaway piece cannot grow a thread's buffer without end.
constexpr std::size_t kLongestLine = 4096;

foundation::OSLogType typeOf(int level)
{
    if (level <= AV_LOG_ERROR)
        return foundation::OSLogType::error;
    if (level <= AV_LOG_WARNING)
        return foundation::OSLogType::default_;
    if (level <= AV_LOG_VERBOSE)
        return foundation::OSLogType::info;
    return foundation::OSLogType::debug;
}

// The line a thread's pieces make so far. One per thread: pieces of different threads never meet,
// and no lock is taken. What is left when the thread ends is logged then.
struct PartialLine {
    std::string text;
    int level = AV_LOG_TRACE; // the most severe piece's
    int printPrefix = 1;      // av_log_format_line2's: the next piece starts a line

    void emit()
    {
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty())
            captureLog(typeOf(level), "FFmpeg: " + foundation::printableText(text, kLongestLine));
        text.clear();
        level = AV_LOG_TRACE;
    }
    ~PartialLine() { emit(); }
};

void onFfmpegLog(void* context, int level, const char* format, va_list arguments)
{
    if (level > av_log_get_level())
        return;
    thread_local PartialLine line;
    char piece[1024];
    const int prefix = line.printPrefix;
    va_list copy;
    va_copy(copy, arguments);
    const int length = av_log_format_line2(context, level, format, copy, piece, sizeof piece, &line.printPrefix);
    va_end(copy);
    if (length < 0)
        return;
    if (static_cast<std::size_t>(length) < sizeof piece) {
        line.text.append(piece, static_cast<std::size_t>(length));
    } else {
        std::string whole(static_cast<std::size_t>(length) + 1, '\0');
        line.printPrefix = prefix;
        va_copy(copy, arguments);
        av_log_format_line2(context, level, format, copy, whole.data(), static_cast<int>(whole.size()), &line.printPrefix);
        va_end(copy);
        whole.resize(static_cast<std::size_t>(length));
        line.text += whole;
    }
    line.level = std::min(line.level, level);
    // A piece may end a line and start the next one.
    for (std::size_t end; (end = line.text.find('\n')) != std::string::npos;) {
        std::string rest = line.text.substr(end + 1);
        line.text.resize(end);
        line.emit();
        line.text = std::move(rest);
        if (!line.text.empty())
            line.level = level;
    }
    if (line.text.size() > kLongestLine)
        line.emit();
}

int ffmpegLevelOf(foundation::OSLogType type)
{
    switch (type) {
    case foundation::OSLogType::error: return AV_LOG_ERROR;
    case foundation::OSLogType::default_: return AV_LOG_WARNING;
    case foundation::OSLogType::info: return AV_LOG_INFO;
    case foundation::OSLogType::debug: return AV_LOG_DEBUG;
    }
    return AV_LOG_WARNING;
}

} // namespace

void routeFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(onFfmpegLog); });
}

void logThroughFfmpegForTesting(foundation::OSLogType type, std::string_view piece)
{
    routeFfmpegLog();
    av_log(nullptr, ffmpegLevelOf(type), "%.*s", static_cast<int>(piece.size()), piece.data());
}

} // namespace avfoundation::detail
