/*
 * Parses bivista-record's command line into Options, or returns a message for the first problem
 * found. --seconds, --outputs and --profile each take the next argument as their value. --help or
 * -h only sets a flag, and parsing goes on. When an option is repeated, its last value wins.
 */
#include "bench/record/RecordOptions.h"

#include <algorithm>
#include <cstdlib>

namespace bivista::record {

namespace {

// Empty names are skipped, so "back,,front" and a trailing comma are accepted. Duplicates are
// kept: "back,back" yields two entries.
std::expected<std::vector<MediaOutput>, std::string> parseOutputs(const std::string& text)
{
    std::vector<MediaOutput> outputs;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // With no comma left, the name runs to the end of the text.
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "composite")
            outputs.push_back(MediaOutput::composite);
        else if (name == "back")
            outputs.push_back(MediaOutput::back);
        else if (name == "front")
            outputs.push_back(MediaOutput::front);
        else if (!name.empty())
            return std::unexpected("unknown output \"" + name + "\" (composite, back, front)");
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Reached for text such as "" or ",", which name no output.
    if (outputs.empty())
        return std::unexpected("--outputs wants at least one of composite, back, front, not \"" + text + "\"");
    return outputs;
}

} // namespace

std::expected<Options, std::string> parseOptions(int argc, const char* const* argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        // Checked before taking a value, so an unknown flag is reported as unknown rather than as
        // missing its value.
        if (arg != "--seconds" && arg != "--outputs" && arg != "--profile")
            return std::unexpected("unknown argument \"" + arg + "\"");
        if (i + 1 >= argc)
            return std::unexpected(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--seconds") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // strtod must consume the whole value: "5s" stops at 's' and fails. The negated
            // comparison also rejects NaN.
            if (value.empty() || !end || *end || !(seconds > 0) || seconds > 3600)
                return std::unexpected("--seconds wants a number of seconds from above 0 to 3600, not \"" + value + "\"");
            options.seconds = seconds;
        } else if (arg == "--outputs") {
            auto outputs = parseOutputs(value);
            if (!outputs)
                return std::unexpected(outputs.error());
            options.outputs = std::move(*outputs);
        } else {
            if (value.empty())
                return std::unexpected("--profile needs a file");
            options.profile = value;
        }
    }
    return options;
}

} // namespace bivista::record
