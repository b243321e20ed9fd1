#pragma once
// The folders the program writes. When BIVISTA_HOME is set it stands for the user's home and
// roots all of them, so tests and benchmarks never touch the real home; otherwise the XDG base
// directories apply (XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, and the pictures and videos
// folders of user-dirs.dirs), with their usual fallbacks under $HOME.

#include <filesystem>
#include <string>

namespace foundation {

struct Paths {
    static constexpr const char* kBundleIdentifier = "com.vantrel.Bivista-Pro";

    static std::filesystem::path home();
    static std::filesystem::path configHome();   // preferences, one folder per domain
    static std::filesystem::path cacheHome();    // temporary movies
    static std::filesystem::path stateHome();    // analytics and crash-reporter sinks
    static std::filesystem::path picturesDir();  // the user's pictures folder
    static std::filesystem::path videosDir();    // the user's videos folder

    // configHome()/<domain>: the folder of one preferences domain (the bundle identifier for the
    // standard domain, the suite name for a suite).
    static std::filesystem::path preferencesFolder(const std::string& domain);

    // Creates the folder and its parents when missing, with the given mode for folders it makes.
    static bool ensureDirectory(const std::filesystem::path& dir, unsigned mode = 0700);
};

} // namespace foundation
