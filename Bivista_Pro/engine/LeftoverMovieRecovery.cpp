#include "Bivista_Pro/engine/LeftoverMovieRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "Kykit2/services/Logging.h"
#include "VeRorere/FileIndexManager.h"
#include "VeRorere/TemporaryMovie.h"
#include "platform/avfoundation/MovieReader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileMoves.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/URL.h"

namespace bivista {

namespace fs = std::filesystem;

namespace {

// A movie whose first pictures do not decode is not worth keeping; a cut-short movie that does
// decode shows its first picture within a handful of packets.
constexpr int kMaxProbePackets = 300;
constexpr int kMaxAsideNames = 1000;

std::string urlText(const fs::path& path) { return foundation::URL::fileURL(path).absoluteString(); }

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

avfoundation::MovieGlance LeftoverMovieRecovery::glance(const fs::path& movie)
{
    return avfoundation::MovieReader::glance(movie, kMaxProbePackets);
}

fs::path LeftoverMovieRecovery::asideDirectory()
{
    // Beside the temporary folder, on its file system: a file moved aside is renamed, never copied.
    return foundation::Paths::stateHome() / foundation::Paths::kBundleIdentifier / "unplayable";
}

void LeftoverMovieRecovery::removeEarlierFolderWhenEmpty()
{
    if (verorere::FileIndexManager::removeEarlierTemporaryDirectoryWhenEmpty())
        kykit::logInfo("Removed " + urlText(verorere::FileIndexManager::earlierTemporaryDirectory())
                + ", the temporary folder of earlier versions, now empty.",
            kykit::Logs::app());
}

LeftoverMovieRecovery::LeftoverMovieRecovery(Environment environment, Finished finished)
    : m_environment(std::move(environment)), m_finished(std::move(finished))
{
    if (!m_environment.makePhotoLibraryManager)
        m_environment.makePhotoLibraryManager = [] { return std::make_shared<verorere::PhotoLibraryManager>(); };
    if (!m_environment.queue)
        m_environment.queue = foundation::DispatchQueue::global(foundation::QualityOfService::background);
}

void LeftoverMovieRecovery::pruneAsideDirectory()
{
    struct Aside {
        fs::path path;
        timespec modified;
    };
    std::vector<Aside> files;
    std::error_code ec;
    for (fs::directory_iterator it(asideDirectory(), ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            files.push_back({it->path(), st.st_mtim});
    }
    std::sort(files.begin(), files.end(), [](const Aside& a, const Aside& b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec > b.modified.tv_sec : a.modified.tv_nsec > b.modified.tv_nsec;
    });
    const double now = foundation::Clock::current().wallNow().timeIntervalSince1970;
    for (std::size_t i = kUnplayableAlwaysKept; i < files.size(); ++i) {
        const double age = now - (double(files[i].modified.tv_sec) + double(files[i].modified.tv_nsec) / 1e9);
        if (age <= kUnplayableRetention)
            continue;
        if (::unlink(files[i].path.c_str()) == 0)
            kykit::logInfo("Removed " + urlText(files[i].path) + ", unplayable and kept for a week.", kykit::Logs::app());
    }
}

std::shared_ptr<LeftoverMovieRecovery> LeftoverMovieRecovery::start(Environment environment, Finished finished)
{
    pruneAsideDirectory();
    std::vector<Entry> entries;
    for (const auto& url : verorere::FileIndexManager::temporaryMovieFiles()) {
        Entry entry;
        entry.path = url.path();
        struct stat st {};
        if (::lstat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        entry.device = st.st_dev;
        entry.inode = st.st_ino;
        entry.size = st.st_size;
        entry.modified = st.st_mtim;
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) {
        removeEarlierFolderWhenEmpty();
        return nullptr;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path.filename() < b.path.filename(); });

    auto recovery = std::shared_ptr<LeftoverMovieRecovery>(new LeftoverMovieRecovery(std::move(environment), std::move(finished)));
    recovery->m_entries = std::move(entries);
    recovery->m_environment.queue->asyncAfter(recovery->m_environment.delay, [recovery] { recovery->handle(0); });
    return recovery;
}

std::shared_ptr<LeftoverMovieRecovery> LeftoverMovieRecovery::start()
{
    return start(Environment{});
}

std::vector<fs::path> LeftoverMovieRecovery::listedFiles() const
{
    std::vector<fs::path> paths;
    for (const auto& entry : m_entries)
        paths.push_back(entry.path);
    return paths;
}

bool LeftoverMovieRecovery::unchangedSinceListing(const Entry& entry) const
{
    struct stat st {};
    return ::lstat(entry.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == entry.device
        && st.st_ino == entry.inode && st.st_size == entry.size && sameTime(st.st_mtim, entry.modified);
}

bool LeftoverMovieRecovery::someonesOwn(const Entry& entry) const
{
    // A held file is somebody's, however long ago it last changed: a recording that stands still
    // (a stopped process, a machine asleep) must find its movie where it left it.
    return (m_environment.isInUse && m_environment.isInUse(entry.path)) || verorere::TemporaryMovie::isHeld(entry.path);
}

void LeftoverMovieRecovery::handle(std::size_t index)
{
    m_environment.queue->assertCurrent();
    for (; index < m_entries.size(); ++index) {
        const auto& entry = m_entries[index];
        std::optional<verorere::TemporaryMovie> held;
        if (!someonesOwn(entry))
            held = verorere::TemporaryMovie::claim(entry.path);
        // Once held, it must still be the file that was listed, as it was (an older build's
        // recording held nothing and only grows).
        if (!held || !unchangedSinceListing(entry)) {
            m_outcome.untouched.push_back(entry.path);
            continue;
        }
        // A movie cut short plays up to its last whole fragment: what comes after goes, before the
        // movie is looked at (one without a whole fragment has nothing to play) and saved.
        dropTornFragment(entry);
        const auto look = glance(entry.path);
        if (!look.showsAPicture) {
            moveAside(entry);
            continue;
        }
        auto manager = m_environment.makePhotoLibraryManager();
        // Named after its making, which may be long before this start: the time its writer put into
        // it, else when it was last written to.
        manager->setCreationDate(
            look.creationDate.value_or(foundation::Date{double(entry.modified.tv_sec) + double(entry.modified.tv_nsec) / 1e9}));
        auto self = shared_from_this();
        // The file stays held until the library has answered, and then until the answer has been
        // handled on the recovery's queue.
        auto movie = std::make_shared<const verorere::TemporaryMovie>(std::move(*held));
        manager->saveVideos({movie}, photos::PHAssetResourceType::video, std::nullopt,
            [self, index, manager, movie](verorere::PhotoLibraryManager::Result result) {
                // The library answers on its own queue; the rest of the recovery belongs to ours.
                self->m_environment.queue->async([self, index, movie, result = std::move(result)] { self->saved(index, result); });
            });
        return; // one save at a time, so the assets arrive in order and each failure stays alone
    }
    finish();
}

void LeftoverMovieRecovery::saved(std::size_t index, const verorere::PhotoLibraryManager::Result& result)
{
    m_environment.queue->assertCurrent();
    const auto& entry = m_entries[index];
    if (!result) {
        foundation::printLine("Processed tmp files failed " + result.error().description());
        m_outcome.kept.push_back(entry.path);
        m_outcome.failures.push_back("The movie " + entry.path.string() + ", left by an earlier run, could not be saved: "
            + result.error().localizedDescription());
    } else {
        // The library moves the file in; should it have copied it, the copy is safe now.
        struct stat st {};
        if (::lstat(entry.path.c_str(), &st) == 0 && st.st_dev == entry.device && st.st_ino == entry.inode) {
            if (::unlink(entry.path.c_str()) == 0)
                foundation::printLine("Removed " + urlText(entry.path));
            else
                foundation::printLine("Could not remove " + entry.path.string() + ": " + std::strerror(errno));
        }
        kykit::logInfo("Recovered " + urlText(entry.path) + ", left by an earlier run, into the photo library.", kykit::Logs::app());
        m_outcome.saved.push_back(entry.path);
        m_outcome.imported.insert(m_outcome.imported.end(), result->assets.begin(), result->assets.end());
    }
    handle(index + 1);
}

void LeftoverMovieRecovery::dropTornFragment(const Entry& entry)
{
    const int fd = ::open(entry.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_dev == entry.device && st.st_ino == entry.inode) {
        if (auto end = avfoundation::MovieReader::endOfWholeFragments(fd, st.st_size)) {
            if (::ftruncate(fd, *end) == 0 && ::fsync(fd) == 0)
                kykit::logInfo("Cut " + urlText(entry.path) + " after its last whole fragment: " + std::to_string(st.st_size - *end)
                        + " bytes its writer did not finish dropped.",
                    kykit::Logs::app());
            else
                kykit::logError("Could not cut the unfinished fragment off " + entry.path.string() + ": " + std::strerror(errno),
                    kykit::Logs::app());
        }
    }
    ::close(fd);
}

void LeftoverMovieRecovery::moveAside(const Entry& entry)
{
    fs::path folder = asideDirectory();
    if (auto owned = foundation::Paths::ensureOwnedDirectory(folder, 0700); !owned) {
        foundation::printLine(owned.error().localizedDescription());
        m_outcome.kept.push_back(entry.path);
        m_outcome.failures.push_back("The unplayable movie " + entry.path.string() + " could not be moved aside: "
            + owned.error().localizedDescription());
        return;
    }
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        const fs::path target = folder / foundation::numberedName(entry.path.filename().string(), n);
        if (foundation::renameWithoutReplacing(entry.path.c_str(), target.c_str()) == 0) {
            foundation::printLine("No playable video in " + urlText(entry.path) + "; moved to " + urlText(target));
            m_outcome.movedAside.push_back(target);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    const std::string reason = std::strerror(errno);
    foundation::printLine("Could not move " + entry.path.string() + " aside: " + reason);
    m_outcome.kept.push_back(entry.path);
    m_outcome.failures.push_back("The unplayable movie " + entry.path.string() + " could not be moved aside: " + reason + ".");
}

void LeftoverMovieRecovery::finish()
{
    // What the earlier versions' folder still holds (a movie an older build records, one whose
    // save failed) keeps it.
    removeEarlierFolderWhenEmpty();
    if (m_finished)
        m_finished(m_outcome);
}

} // namespace bivista
