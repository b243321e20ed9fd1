#pragma once
// The folders the program writes. When BIVISTA_HOME is set it stands for the user's home and
// roots all of them, so tests and benchmarks never touch the real home; otherwise the XDG base
// directories apply (XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, and the pictures and videos
// folders of user-dirs.dirs), with their usual fallbacks under $HOME.

#include <expected>
#include <filesystem>
#include <string>

#include "platform/foundation/NSError.h"

namespace foundation {

struct Paths {
    static constexpr const char* kBundleIdentifier = "com.vantrel.Bivista-Pro";

    static std::filesystem::path home();
    static std::filesystem::path configHome();   // preferences, one folder per domain
    static std::filesystem::path cacheHome();    // the pictures the program caches, the socket fallback
    static std::filesystem::path stateHome();    // movies being recorded, analytics and crash-reporter sinks
    static std::filesystem::path picturesDir();  // the user's pictures folder
    static std::filesystem::path videosDir();    // the user's videos folder

    // configHome()/<domain>: the folder of one preferences domain (the bundle identifier for the
    // standard domain, the suite name for a suite).
    static std::filesystem::path preferencesFolder(const std::string& domain);

    // Creates the folder and its parents when missing, with the given mode for folders it makes.
    // Each folder it makes is looked at once made: a real folder (no link put in its place),
    // owned by this user and with no permission beyond `mode`; otherwise it fails (EPERM).
    static bool ensureDirectory(const std::filesystem::path& dir, unsigned mode = 0700);

    // A folder for files nobody else may swap or plant (the private temporary movies, the photo
    // library): made as ensureDirectory does, then checked where the path really leads, links
    // followed. The folder itself must be a folder of this user that no one else may write to, and
    // every folder above it must belong to this user or to root and be writable by nobody else
    // unless it has the sticky bit (as /tmp has), so that no other user can move it or a folder
    // above it away and put their own in its place. Gives the folder as named, or an error (domain
    // NSPOSIXErrorDomain) naming the folder at fault.
    static std::expected<std::filesystem::path, NSError> ensureOwnedDirectory(const std::filesystem::path& dir,
        unsigned mode = 0700);
    // The same checks of a folder that must already be there, for looking into one that is not
    // ours to make (a folder an earlier version used): nothing is made, and a missing folder is an
    // error of code ENOENT.
    static std::expected<std::filesystem::path, NSError> existingOwnedDirectory(const std::filesystem::path& dir);
};

} // namespace foundation
