#pragma once
// The four commands that drive the camera screen from outside (a deep link, the launcher shortcut,
// the remote) and the deep-link test. A command is a notification on the default notification
// centre under its own name, with no object and no user info, posted on the main thread so that
// the screen's observers run there. Class-level members only; nothing to construct.

#include <array>
#include <optional>
#include <string_view>

#include "platform/foundation/URL.h"

namespace bivista {

class DeeplinkManager {
public:
    DeeplinkManager() = delete;

    static constexpr std::string_view startVideoRecording = "startVideoRecording";
    static constexpr std::string_view stopVideoRecording = "stopVideoRecording";
    static constexpr std::string_view takePhoto = "takePhoto";
    static constexpr std::string_view teleprompterScrollToNext = "teleprompterScrollToNext";
    static constexpr std::array<std::string_view, 4> commands = {
        startVideoRecording, stopVideoRecording, takePhoto, teleprompterScrollToNext};

    // The command a text names, compared exactly (case included); none for any other text.
    static std::optional<std::string_view> command(std::string_view text);
    // Whether the URL asks to record: its host is exactly "record" (scheme, path and query aside).
    static bool isRecordURL(const foundation::URL& url);
    // Main thread. Posts the recording command and answers true for a record URL; false otherwise.
    static bool handleURL(const foundation::URL& url);
    // Main thread. Posts a command, with a log line (category "Commands").
    static void post(std::string_view command);
};

} // namespace bivista
