#pragma once
// Saves the movies an earlier run left in the private temporary folder (a recording cut short by a
// crash or a kill leaves fragmented movies that play up to their last fragment), and in the folder
// earlier versions recorded into (<cache home>/<bundle identifier>/tmp), which it only looks into
// (FileIndexManager::temporaryMovieFiles) and removes once it is empty, when there was nothing to
// list and when the recovery ends: a movie that stays there (held by an older build that is still
// recording, or a failed save) keeps the folder.
//
// `start` lists the temporary movies at once, on the caller's queue (the camera session queue,
// right after a successful set-up, before any recording of this run can have begun). After the
// recovery delay, on a background queue, it goes through that list in name order (the order the
// recordings numbered them), one file at a time:
// - a file that somebody holds (TemporaryMovie.h: a recording, in this process or another, however
//   long it has stood still, or a save or a recovery under way), whatever its age, is left
//   untouched, and so is one that is gone, was replaced, is still growing (an older build's
//   recording, which held nothing) or that the caller says belongs to the recording in progress;
// - the recovery holds each of the others from here until its save has answered, so that two
//   starts never both take one;
// - a file whose last fragment its writer did not finish is cut after its last whole fragment, so
//   that the movie ends with a picture that decodes;
// - a file that holds no decodable video is moved aside, into the "unplayable" folder beside the
//   temporary folder (<state home>/<bundle identifier>/unplayable; the one earlier versions kept in
//   the cache home is left to the cache's cleaners), and not imported;
// - every other file is saved to the photo library as its own asset, which moves it there, named
//   after when the movie was made (the creation time its writer put into it, else the time it
//   was last written to), not after this start, and the recovery logs it ("App" category); a failed save prints "Processed tmp files failed " with the
//   error and keeps the file for the next start. A file whose earlier save was cut short after the
//   library had named its copy is in the library already: the library knows it and only removes
//   the file (PHPhotoLibrary.h), so that no movie is saved twice.
// Files that were not in the list taken at the start are never touched. The "unplayable" folder
// keeps what it holds for a week, and the newest few files whatever their age; `start` removes the
// rest, so that files a crash leaves before its first fragment do not pile up.
//
// The object keeps itself alive until it is done; the optional `finished` callback runs on the
// recovery's queue with what happened to each file.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "VeRorere/PhotoLibraryManager.h"
#include "platform/avfoundation/MovieReader.h"
#include "platform/foundation/DispatchQueue.h"

namespace bivista {

class LeftoverMovieRecovery : public std::enable_shared_from_this<LeftoverMovieRecovery> {
public:
    static constexpr double kRecoveryDelay = 5.0;
    // How long the "unplayable" folder keeps a file, and how many of the newest it always keeps.
    static constexpr double kUnplayableRetention = 7 * 24 * 3600.0;
    static constexpr std::size_t kUnplayableAlwaysKept = 3;

    struct Environment {
        // The manager that saves one movie; default: a new one over the user's photo library.
        std::function<std::shared_ptr<verorere::PhotoLibraryManager>()> makePhotoLibraryManager;
        // Whether a file belongs to the recording in progress; default: none does.
        std::function<bool(const std::filesystem::path&)> isInUse;
        // Where the work runs; default: the global queue of background quality of service.
        std::shared_ptr<foundation::DispatchQueue> queue;
        double delay = kRecoveryDelay;
    };

    struct Outcome {
        std::vector<std::filesystem::path> saved;      // now in the library, in saving order
        std::vector<std::filesystem::path> imported;   // the library files they became, in the same order
        std::vector<std::filesystem::path> movedAside; // where each unplayable file went
        std::vector<std::filesystem::path> kept;       // failed saves, left in place
        std::vector<std::string> failures;             // why each of `kept` was kept, in the same order
        std::vector<std::filesystem::path> untouched;  // held, gone, replaced, growing or in use
    };
    using Finished = std::function<void(const Outcome&)>;

    // Lists the leftover movies now and schedules their recovery; null when there are none.
    static std::shared_ptr<LeftoverMovieRecovery> start(Environment environment, Finished finished = {});
    // The same with the default environment (the user's library, the background queue, 5 s).
    static std::shared_ptr<LeftoverMovieRecovery> start();

    // One look at the movie: whether a picture of its video decodes from its first packets, and
    // when it was made.
    static avfoundation::MovieGlance glance(const std::filesystem::path& movie);
    // "<state home>/<bundle identifier>/unplayable", beside the temporary folder.
    static std::filesystem::path asideDirectory();
    // Removes this user's files in the "unplayable" folder that are older than the retention
    // (by the installed clock), except the newest kUnplayableAlwaysKept; logs each removal.
    static void pruneAsideDirectory();

    // The files listed at the start, in the order they are handled.
    std::vector<std::filesystem::path> listedFiles() const;

private:
    struct Entry {
        std::filesystem::path path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {};
    };

    explicit LeftoverMovieRecovery(Environment environment, Finished finished);
    void handle(std::size_t index);
    void saved(std::size_t index, const verorere::PhotoLibraryManager::Result& result);
    // Whether the file belongs to somebody: held, or in use by the caller's word.
    bool someonesOwn(const Entry& entry) const;
    bool unchangedSinceListing(const Entry& entry) const;
    // Cuts the file after its last whole fragment when its writer died inside one (where that is,
    // the platform's movie reader says); only the listed file, never through a link.
    void dropTornFragment(const Entry& entry);
    void moveAside(const Entry& entry);
    void finish();
    static void removeEarlierFolderWhenEmpty();

    Environment m_environment;
    Finished m_finished;
    std::vector<Entry> m_entries; // set by start(), then used on the recovery's queue only
    Outcome m_outcome;            // the recovery's queue
};

} // namespace bivista
