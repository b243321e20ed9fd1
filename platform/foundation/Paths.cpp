#include "platform/foundation/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace fs = std::filesystem;

namespace {

const char* env(const char* name)
{
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

bool rooted()
{
    return env("BIVISTA_HOME") != nullptr;
}

fs::path xdg(const char* variable, const char* fallback)
{
    if (rooted())
        return fs::path(env("BIVISTA_HOME")) / fallback;
    if (const char* v = env(variable); v && v[0] == '/')
        return v;
    return Paths::home() / fallback;
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs ("$HOME/Pictures" or an absolute path); the file is
// the user's own configuration, so only those two forms are accepted.
fs::path userDir(const char* name, const char* fallback)
{
    if (rooted())
        return Paths::home() / fallback;
    std::ifstream in(Paths::configHome() / "user-dirs.dirs");
    std::string line;
    std::string key = std::string("XDG_") + name + "_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME/", 0) == 0)
            return Paths::home() / value.substr(6);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return Paths::home() / fallback;
}

} // namespace

fs::path Paths::home()
{
    if (const char* v = env("BIVISTA_HOME"))
        return v;
    if (const char* v = env("HOME"))
        return v;
    if (passwd* pw = getpwuid(getuid()))
        return pw->pw_dir;
    return "/tmp";
}

fs::path Paths::configHome() { return xdg("XDG_CONFIG_HOME", ".config"); }
fs::path Paths::cacheHome() { return xdg("XDG_CACHE_HOME", ".cache"); }
fs::path Paths::stateHome() { return xdg("XDG_STATE_HOME", ".local/state"); }
fs::path Paths::picturesDir() { return userDir("PICTURES", "Pictures"); }
fs::path Paths::videosDir() { return userDir("VIDEOS", "Videos"); }

fs::path Paths::preferencesFolder(const std::string& domain)
{
    return configHome() / domain;
}

bool Paths::ensureDirectory(const fs::path& dir, unsigned mode)
{
    std::error_code ec;
    if (fs::is_directory(dir, ec))
        return true;
    if (!dir.has_parent_path() || dir.parent_path() == dir)
        return false;
    if (!ensureDirectory(dir.parent_path(), mode))
        return false;
    if (::mkdir(dir.c_str(), mode) == 0) {
        // Ours as made: not a link or a folder of someone else's put there in the meantime.
        struct stat info {};
        if (::lstat(dir.c_str(), &info) != 0)
            return false;
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0777 & ~mode) != 0) {
            errno = EPERM;
            return false;
        }
        return true;
    }
    if (errno != EEXIST)
        return false;
    if (fs::is_directory(dir, ec))
        return true;
    errno = ENOTDIR; // a file in the way
    return false;
}

namespace {

std::unexpected<NSError> posixFailure(int code, const std::string& message)
{
    return std::unexpected(NSError::withDescription("NSPOSIXErrorDomain", code, message));
}

std::unexpected<NSError> lookFailure(const fs::path& at, int code)
{
    return posixFailure(code, "Could not look at the folder " + at.string() + ": " + std::generic_category().message(code) + ".");
}

// Checks every folder in which a name on the way to the existing folder `dir` is looked up: where
// each step of the path as written leads, links followed, and the folders above it. Each must
// belong to this user or root and be writable by nobody else unless it has the sticky bit.
std::expected<void, NSError> checkReach(const fs::path& dir, const fs::path& named)
{
    const uid_t me = ::geteuid();
    std::error_code ec;
    std::set<fs::path> seen;
    fs::path step;
    for (const auto& part : fs::absolute(dir, ec).lexically_normal()) {
        step /= part;
        const fs::path leads = fs::canonical(step, ec);
        if (ec)
            return lookFailure(step, ec.value());
        for (fs::path folder = leads; seen.insert(folder).second; folder = folder.parent_path()) {
            struct stat info {};
            if (::stat(folder.c_str(), &info) != 0)
                return lookFailure(folder, errno);
            if (info.st_uid != me && info.st_uid != 0)
                return posixFailure(EPERM, "The folder " + folder.string() + " on the way to " + named.string() + " belongs to another user.");
            if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
                return posixFailure(EPERM, "The folder " + folder.string() + " on the way to " + named.string()
                        + " may be changed by other users.");
            if (folder == folder.parent_path())
                break;
        }
    }
    return {};
}

} // namespace

std::expected<fs::path, NSError> Paths::ensureOwnedDirectory(const fs::path& dir, unsigned mode)
{
    // Nothing is made in a place other users control: what exists of the path is looked at first.
    std::error_code ec;
    fs::path existing = fs::absolute(dir, ec).lexically_normal();
    while (!fs::exists(existing, ec) && existing.has_relative_path())
        existing = existing.parent_path();
    if (auto reach = checkReach(existing, dir); !reach)
        return std::unexpected(reach.error());

    errno = 0;
    if (!ensureDirectory(dir, mode)) {
        const int code = errno ? errno : EACCES;
        return posixFailure(code, "Could not create the folder " + dir.string() + ": " + std::generic_category().message(code) + ".");
    }
    return existingOwnedDirectory(dir);
}

std::expected<fs::path, NSError> Paths::existingOwnedDirectory(const fs::path& dir)
{
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0)
        return lookFailure(dir, errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return posixFailure(EPERM, "The folder " + dir.string() + " is not a folder of this user.");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return posixFailure(EPERM, "The folder " + dir.string() + " may be changed by other users.");
    if (auto reach = checkReach(dir, dir); !reach)
        return std::unexpected(reach.error());
    return dir;
}

} // namespace foundation
