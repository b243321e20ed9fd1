/*
 * Implements renames that refuse to replace an existing name, falling back to a hard link and an
 * unlink, along with numbered names and the setting aside of a damaged file and its companions
 * under a time-stamped name. setAsideDamagedFile tries names built from the stamp, skips those
 * taken by the file or any companion, then moves the file and each companion to the chosen name.
 */
#include "platform/foundation/FileMoves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/foundation/Clock.h"

namespace foundation {

namespace fs = std::filesystem;

namespace {

// More than any folder should ever collect within one second.
constexpr int kMaxAsideNamesPerSecond = 1000;

std::string utcStamp()
{
    double seconds = Clock::current().wallNow().timeIntervalSince1970;
    // A non-finite wall time gives the epoch, stamped 19700101T000000Z; the 16-character stamp
    // fits the buffer.
    std::time_t t = static_cast<std::time_t>(std::isfinite(seconds) ? std::floor(seconds) : 0);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

bool pathExists(const fs::path& p)
{
    struct stat st;
    // Uses lstat, so a link counts by itself, dangling or not.
    return ::lstat(p.c_str(), &st) == 0;
}

} // namespace

int renameWithoutReplacing(const char* from, const char* to)
{
    return renameWithoutReplacingAt(AT_FDCWD, from, AT_FDCWD, to);
}

int renameWithoutReplacingAt(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    // EEXIST and other failures are returned as they are; only EINVAL or ENOSYS lead to the link
    // fallback.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without RENAME_NOREPLACE: a link never replaces either (folders cannot be
    // linked, and stay where they are).
    if (::linkat(fromFolder, from, toFolder, to, 0) != 0)
        return -1;
    ::unlinkat(fromFolder, from, 0);
    return 0;
}

std::string numberedName(const std::string& name, int n)
{
    // An n of 1 or less gives the name itself; numberedName("a.mov", 3) gives "a 3.mov".
    if (n <= 1)
        return name;
    const fs::path path(name);
    return path.stem().string() + " " + std::to_string(n) + path.extension().string();
}

std::expected<fs::path, std::string> setAsideDamagedFile(const fs::path& file, std::initializer_list<const char*> companionSuffixes)
{
    // The stamp is taken once, so every try uses the same second: the plain name, then -1 up to
    // -1000.
    const std::string base = file.string() + ".corrupt-" + utcStamp();
    auto taken = [&](const fs::path& aside) {
        if (pathExists(aside))
            return true;
        for (const char* suffix : companionSuffixes)
            if (pathExists(aside.string() + suffix))
                return true;
        return false;
    };
    for (int n = 0; n <= kMaxAsideNamesPerSecond; ++n) {
        const fs::path aside = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        // A name counts as taken when the file's or any companion's would be, so all of them move
        // under one suffix.
        if (taken(aside))
            continue;
        if (renameWithoutReplacing(file.c_str(), aside.c_str()) != 0) {
            if (errno == EEXIST)
                continue; // taken in the meantime
            // A file already gone is no failure, and its companions still move.
            if (errno != ENOENT)
                return std::unexpected(std::string(std::strerror(errno)));
        }
        for (const char* suffix : companionSuffixes) {
            const fs::path from = file.string() + suffix;
            const fs::path to = aside.string() + suffix;
            if (renameWithoutReplacing(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
                return std::unexpected("its " + std::string(suffix[0] == '-' ? suffix + 1 : suffix) + " file: " + std::strerror(errno));
        }
        return aside;
    }
    return std::unexpected(std::string("every set-aside name of this second is taken"));
}

} // namespace foundation
