/*
 * Hands out numbered movie names and exclusively created, held movie files in a per-user private
 * folder, and lists and deletes the movies left there. Every number comes from advanceIndex, which
 * writes each new value to user defaults at once, so nextFileName and nextMovieFile draw on one
 * counter that the constructor seeds through loadIndex. temporaryDirectory is called again on each
 * use and checks the folder before anything is made or listed in it. removeTemporaryMovieFiles
 * works on what temporaryMovieFiles returns, claiming each file before unlinking it.
 */
#include "VeRorere/FileIndexManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Kykit2/services/UserDefaultsAccess.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

namespace verorere {

namespace {

// Appends the system's text for `code` after the message, so callers pass errno straight after the
// failing call, before another call can overwrite it.
foundation::NSError posixError(int code, const std::string& message)
{
    return foundation::NSError::withDescription("NSPOSIXErrorDomain", code, message + ": " + std::strerror(code));
}

bool isMovieName(const std::string& name)
{
    auto dot = name.rfind('.');
    // True only when the last dot is not the first character and exactly "mov" follows it: "a.mov"
    // passes, while ".mov", "a.MOV" and "a.mov.bak" do not.
    return dot != std::string::npos && dot > 0 && name.compare(dot + 1, std::string::npos, "mov") == 0;
}

} // namespace

FileIndexManager::FileIndexManager(std::string prefix) : m_prefix(std::move(prefix))
{
    // With nothing stored, m_index stays 0, so the first advance gives 1.
    loadIndex();
}

std::string FileIndexManager::nameFor(std::int64_t number) const
{
    char digits[16];
    // Pads to four digits: 7 becomes "0007", so prefix "BV" gives "BV_0007".
    std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(number));
    return m_prefix + "_" + digits;
}

std::int64_t FileIndexManager::advanceIndex()
{
    std::int64_t next = m_index + 1;
    // 9999 + 1 = 10000 is past kMaxIndex and restarts at 1; a negative index given through
    // setIndex also restarts at 1.
    if (next > kMaxIndex || next < 1)
        next = 1;
    m_index = next;
    // Stored before the caller uses it, so a number is spent even when its file turns out to be
    // taken.
    foundation::UserDefaults::standard()->set(LAST_INDEX, foundation::PropertyList(static_cast<long long>(m_index)));
    return m_index;
}

void FileIndexManager::loadIndex()
{
    auto stored = kykit::integer(*foundation::UserDefaults::standard(), kykit::UserDefaultsName(LAST_INDEX));
    if (!stored)
        return;
    // A stored 0 or 12000 reads as 0, so the next advance gives 1.
    m_index = (*stored >= 1 && *stored <= kMaxIndex) ? *stored : 0;
}

std::string FileIndexManager::nextFileName()
{
    auto folder = temporaryDirectory();
    std::string name;
    // At most one full cycle of kMaxIndex numbers is tried.
    for (std::int64_t tries = 0; tries < kMaxIndex; ++tries) {
        name = nameFor(advanceIndex());
        struct stat st {};
        // Stops at the first name whose ".mov" does not exist, or at once when the folder is
        // unusable; lstat does not follow links, so a link under the name counts as taken.
        if (!folder || ::lstat((*folder / (name + ".mov")).c_str(), &st) != 0)
            break;
    }
    return name;
}

std::expected<TemporaryMovie, foundation::NSError> FileIndexManager::nextMovieFile()
{
    auto folder = temporaryDirectory();
    if (!folder)
        return std::unexpected(folder.error());
    for (std::int64_t tries = 0; tries < kMaxIndex; ++tries) {
        auto movie = TemporaryMovie::create(*folder / (nameFor(advanceIndex()) + ".mov"));
        // Only EEXIST moves on to the next number; success or any other failure, such as a lock
        // failure, is returned at once.
        if (movie || movie.error().code() != EEXIST)
            return movie;
    }
    // Reached after kMaxIndex names in a row were taken.
    return std::unexpected(foundation::NSError::withDescription("NSPOSIXErrorDomain", EEXIST,
        "Every movie file name in " + folder->string() + " is taken."));
}

std::expected<std::filesystem::path, foundation::NSError> FileIndexManager::temporaryDirectory()
{
    std::filesystem::path dir = foundation::Paths::stateHome() / foundation::Paths::kBundleIdentifier / "recordings";
    if (auto owned = foundation::Paths::ensureOwnedDirectory(dir, 0700); !owned)
        return std::unexpected(foundation::NSError::withDescription("NSPOSIXErrorDomain", owned.error().code(),
            "The temporary folder " + dir.string() + " cannot be used: " + owned.error().localizedDescription()));
    // lstat on the final path checks the folder itself rather than anything a link there points
    // to.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return std::unexpected(posixError(errno, "Could not check the temporary folder " + dir.string()));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::unexpected(foundation::NSError::withDescription("NSPOSIXErrorDomain", EPERM,
            "The temporary folder " + dir.string() + " is not a folder of this user."));
    // Mode 0755 gives 0755 & 0077 = 0055, which is not zero, so it is reset to 0700; a folder
    // already at 0700 gives 0 and skips chmod.
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return std::unexpected(posixError(errno, "Could not close the temporary folder " + dir.string()));
    return dir;
}

std::filesystem::path FileIndexManager::earlierTemporaryDirectory()
{
    return foundation::Paths::cacheHome() / foundation::Paths::kBundleIdentifier / "tmp";
}

bool FileIndexManager::removeEarlierTemporaryDirectoryWhenEmpty()
{
    // rmdir removes only an empty folder, and never follows a link in its place.
    return ::rmdir(earlierTemporaryDirectory().c_str()) == 0;
}

std::vector<foundation::URL> FileIndexManager::temporaryMovieFiles()
{
    std::vector<foundation::URL> movies;
    auto list = [&movies](const std::filesystem::path& folder) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return;
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (!isMovieName(name))
                continue;
            struct stat st {};
            // fstatat resolves the entry relative to the open directory without following links,
            // so a link or a non-regular entry named "*.mov" is skipped.
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                continue;
            movies.push_back(foundation::URL::fileURL(folder / name));
        }
        ::closedir(dir);
    };
    // An unusable private folder is skipped without an error; the earlier folder is still looked
    // into.
    if (auto folder = temporaryDirectory())
        list(*folder);
    // The earlier folder is looked into as it is: a link in its place, or a folder others may
    // change, is not ours to take movies from.
    struct stat st {};
    const auto earlier = earlierTemporaryDirectory();
    if (::lstat(earlier.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && foundation::Paths::existingOwnedDirectory(earlier))
        list(earlier);
    return movies;
}

void FileIndexManager::removeTemporaryMovieFiles()
{
    for (const auto& url : temporaryMovieFiles()) {
        // A movie that its recording (or a save) still holds is not a leftover.
        auto held = TemporaryMovie::claim(url.path());
        if (!held)
            continue;
        // The name is removed while the claim still locks the file; the claim is released when
        // `held` goes out of scope at the end of the iteration.
        if (::unlink(url.path().c_str()) == 0)
            foundation::printLine("Removed " + url.absoluteString());
        else
            foundation::printLine(posixError(errno, "Could not remove " + url.path()).localizedDescription());
    }
}

} // namespace verorere
