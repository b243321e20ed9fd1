#pragma once
// The command line of a program started through UIApplicationMain:
//
//   <program> [--action TYPE] [--screenshot FILE] [URL…]
//
// URL…      URLs to open (the desktop passes one for "Exec=<program> %u")
// --action  the launcher shortcut item of that type (a desktop action of the entry)
// --screenshot FILE   show the window, write its picture to FILE as PNG once its screen is ready
//           (UIViewController::isReadyToBePictured), and quit (this process stands alone: it
//           neither forwards to nor becomes the running instance)
// --help    the usage
//
// "--" ends the options. An argument that is no URL with a scheme is a usage error; whether the
// URLs and the action are the program's own is checked later (InstanceRequest), not here. Pure;
// safe from any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace uikit {

struct LaunchArguments {
    std::vector<std::string> urls;
    std::optional<std::string> action;
    std::optional<std::filesystem::path> screenshot;
    bool help = false;

    // The arguments after the program's name; a usage error says what is wrong.
    static std::expected<LaunchArguments, std::string> parse(const std::vector<std::string>& arguments);
    static std::string usage(const std::string& program);
};

} // namespace uikit
