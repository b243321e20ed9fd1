/*
 * Turns the words after the program name into the URLs to open, an optional launcher action type,
 * an optional screenshot path and a help flag, failing with a message at the first problem. It
 * also supplies the usage text.
 */
#include "platform/uikit/LaunchArguments.h"

#include "platform/foundation/PrintableText.h"
#include "platform/foundation/URL.h"

namespace uikit {

std::expected<LaunchArguments, std::string> LaunchArguments::parse(const std::vector<std::string>& arguments)
{
    LaunchArguments result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        // Any word that does not start with '-', and every word after "--", is taken as a URL and
        // must parse with a non-empty scheme.
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            auto url = foundation::URL::parse(argument);
            if (!url || url->scheme().empty())
                return std::unexpected("\"" + foundation::printableText(argument, 120) + "\" is not a URL (such as bivista://record)");
            result.urls.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            result.help = true;
        } else if (argument == "--action" || argument == "--screenshot") {
            // The value must follow as a non-empty word. `--action` may appear only once, while a
            // later `--screenshot` replaces an earlier one.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return std::unexpected(argument + " needs a value");
            if (argument == "--action") {
                if (result.action)
                    return std::unexpected("--action may be given once");
                result.action = arguments[++i];
            } else {
                result.screenshot = arguments[++i];
            }
        } else {
            return std::unexpected("unknown option " + foundation::printableText(argument, 120));
        }
    }
    // Checked after all words are read, so the order in which they appear does not matter.
    if (result.action && !result.urls.empty())
        return std::unexpected("--action and URLs cannot be given together");
    return result;
}

std::string LaunchArguments::usage(const std::string& program)
{
    return "Usage: " + program + " [--action TYPE] [--screenshot FILE] [URL…]\n"
        "Opens the window, or hands the URLs or the action to the window already open.\n"
        "  --action TYPE      run a launcher action (as the desktop entry's actions do)\n"
        "  --screenshot FILE  write the window's picture to FILE (PNG) and quit\n";
}

} // namespace uikit
