#pragma once
// Numbered names for new movie files ("BV_0001.mov" ... "BV_9999.mov") in the application's
// private temporary folder, with the running number kept in the standard user defaults under
// "FileIndexManager.lastIndex" (shared by every instance, whatever its prefix; the last writer
// wins). The class operations list and remove the movies left in that folder.
//
// The folder is <state home>/<bundle identifier>/recordings: a movie being recorded is data that
// must outlive a crash or a restart (the next start saves what a killed recording left), which is
// what the state home is for; the cache home, where earlier versions recorded (<cache
// home>/<bundle identifier>/tmp), is emptied by cleaners as disposable. It is created with mode
// 0700 and checked at every use: it must be a real folder (not a link) owned by this user and
// closed to everyone else, and no other user may be able to swap a folder on the way to it
// (Paths::ensureOwnedDirectory). A movie file is created empty and exclusively
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) before anybody writes into it, and a number whose file
// already exists is skipped, so a name is never handed out twice and no one can plant a file or a
// link under a coming name. The file is handed out held (TemporaryMovie.h), so that no recovery
// takes it while its recording lives, however long that stands still; its recording and its save
// go through the held file, so that a movie whose name is removed meanwhile is still saved whole.
// A stored number outside 1…9999 counts as 0.
//
// The folder earlier versions used is only looked into, never made: its movies are listed with the
// others for the recovery, and it is removed once it is empty. An older build still running keeps
// recording there (and is left alone there); it does not see the movies of the new folder.
//
// No locks in the object: an instance is used on one queue at a time (the recording path's on the
// composer queue). The class operations keep no state.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "VeRorere/TemporaryMovie.h"
#include "platform/foundation/URL.h"

namespace verorere {

class FileIndexManager {
public:
    static constexpr std::int64_t kMaxIndex = 9999;

    explicit FileIndexManager(std::string prefix);
    virtual ~FileIndexManager() = default;

    const std::string& prefix() const { return m_prefix; }
    void setPrefix(std::string prefix) { m_prefix = std::move(prefix); }

    // Advances the number (past names whose movie file exists) and gives "<prefix>_%04d".
    virtual std::string nextFileName();
    // Advances the number and creates the movie file of the new name, empty, exclusively and held
    // by the returned object; a number whose file exists is skipped. Fails when the private folder
    // is unusable, the file cannot be locked or every number is taken.
    virtual std::expected<TemporaryMovie, foundation::NSError> nextMovieFile();

    // Every regular file whose extension is exactly "mov" in the private folder, then in the folder
    // earlier versions used when it is there (checked as the private one is, never made), each in
    // the order its folder lists them; nothing of a folder that cannot be read.
    static std::vector<foundation::URL> temporaryMovieFiles();
    // Deletes what temporaryMovieFiles() lists, printing "Removed <url>" or the error for each; a
    // movie that somebody holds is left alone.
    static void removeTemporaryMovieFiles();

    // The private temporary folder, created when missing and checked (see above).
    static std::expected<std::filesystem::path, foundation::NSError> temporaryDirectory();
    // Where earlier versions recorded: <cache home>/<bundle identifier>/tmp. Only its path; nothing
    // is made.
    static std::filesystem::path earlierTemporaryDirectory();
    // Removes the earlier versions' folder when it is there and empty; true when it was removed.
    static bool removeEarlierTemporaryDirectoryWhenEmpty();

    std::int64_t index() const { return m_index; }
    void setIndex(std::int64_t index) { m_index = index; }
    // index + 1, wrapping past 9999 to 1, stored at once; returns it.
    virtual std::int64_t advanceIndex();
    // Copies the stored number into index when one is stored (outside 1…9999 reads as 0).
    virtual void loadIndex();

    const std::string LAST_INDEX = "FileIndexManager.lastIndex";

private:
    std::string nameFor(std::int64_t number) const;

    std::string m_prefix;
    std::int64_t m_index = 0;
};

} // namespace verorere
