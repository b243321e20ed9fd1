// The program `bivista-remote`: drives the running Bivista from a terminal, a key binding or a
// script, as a paired watch does: one command word, sent as the watch message {"action": …} to
// the running program's remote session, and its answer as the exit status.
//
//   0  the program took the command          1  refused, or Bivista is not running
//   2  not a command (usage)

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Console.h"
#include "platform/foundation/ProcessSignals.h"
#include "platform/watchconnectivity/WCError.h"
#include "platform/watchconnectivity/WCMessageSender.h"

namespace {

struct Command {
    std::string_view word;
    std::string_view action;
    std::string_view help;
};

constexpr Command kCommands[] = {
    {"start", "startVideoRecording", "start recording"},
    {"stop", "stopVideoRecording", "stop recording"},
    {"photo", "takePhoto", "take a photo"},
    {"next", "teleprompterScrollToNext", "scroll the teleprompter one page"},
};

std::string usage(const std::string& program)
{
    std::string text = "Usage: " + program + " COMMAND\n\nSends a command to the running Bivista, as its watch remote does.\n\nCommands:\n";
    for (const auto& command : kCommands)
        text += "  " + std::string(command.word) + std::string(8 - command.word.size(), ' ') + std::string(command.help) + "\n";
    text += "\nExit status: 0 when Bivista took the command, 1 when it refused it or is not running, 2 for a usage error.\n";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    // First of all, as the other programs do: a console left closed is opened on /dev/null, so that
    // the socket to the program never takes its number (a line for that console would go into the
    // socket); a file-size limit, or a console closed by its reader, fails a write instead of killing
    // the program.
    foundation::openClosedStandardDescriptors();
    foundation::ProcessSignals::ignoreFileSizeSignal();
    foundation::ProcessSignals::ignoreBrokenPipeSignal();
    const std::string program = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "bivista-remote";
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(usage(program).c_str(), stdout);
        return 0;
    }
    const Command* chosen = nullptr;
    if (argc == 2)
        for (const auto& command : kCommands)
            if (command.word == argv[1])
                chosen = &command;
    if (!chosen) {
        if (argc < 2)
            std::fprintf(stderr, "%s: no command given\n", program.c_str());
        else if (argc > 2)
            std::fprintf(stderr, "%s: one command at a time\n", program.c_str());
        else
            std::fprintf(stderr, "%s: unknown command \"%s\"\n", program.c_str(), argv[1]);
        std::fputs(usage(program).c_str(), stderr);
        return 2;
    }
    auto sent = watchconnectivity::WCMessageSender::sendMessage({{"action", std::string(chosen->action)}});
    if (sent)
        return 0;
    const bool notRunning = sent.error().code() == static_cast<long>(watchconnectivity::WCErrorCode::notReachable);
    std::fprintf(stderr, "%s: %s\n", program.c_str(), notRunning ? "Bivista is not running" : sent.error().localizedDescription().c_str());
    return 1;
}
