#include "platform/foundation/Paths.h"

#include <cstdlib>
#include <fstream>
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
    if (::mkdir(dir.c_str(), mode) == 0)
        return true;
    return errno == EEXIST && fs::is_directory(dir, ec);
}

} // namespace foundation
