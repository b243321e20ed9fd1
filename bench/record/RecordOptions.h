#pragma once
// The command line of bivista-record:
//
//   bivista-record [--seconds N] [--outputs composite,back,front] [--profile FILE] [--help]
//
// --seconds: from above 0 to 3600 (5 by default); --outputs: a comma-separated, non-empty choice
// of outputs for this run only (none: the stored choice); --profile: a device profile that must
// load (none: the "deviceProfile" setting with its fall-back to the embedded default). Parsing
// touches nothing; the caller prints the problem and the usage and exits with status 2.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/MediaOutput.h"

namespace bivista::record {

inline constexpr const char* kUsage = "usage: bivista-record [--seconds N] [--outputs composite,back,front] [--profile FILE] [--help]";

struct Options {
    double seconds = 5;
    std::optional<std::vector<MediaOutput>> outputs;
    std::optional<std::filesystem::path> profile;
    bool help = false;
};

// The options, or what is wrong with the command line.
std::expected<Options, std::string> parseOptions(int argc, const char* const* argv);

} // namespace bivista::record
