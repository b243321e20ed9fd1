#pragma once
// The photo library. On Linux it is two folders of the user's media: photos in
// "<pictures>/Bivista" and movies in "<videos>/Bivista" (Paths::picturesDir() and videosDir(),
// under BIVISTA_HOME when set). The program may only add to it, and only when the platform setting
// "photoLibraryAuthorization" allows.
//
// Every change runs as one change block on the library's own serial queue ("PHPhotoLibrary"),
// and commits all or nothing: when one asset of the block cannot be placed, the assets placed
// before it are taken out again, moved files go back where they came from, and no source file is
// deleted. Completion handlers (of changes and of authorisation requests) run on that queue, never
// on the caller's thread.
//
// Each asset becomes one file named by the local time of the commit, "Bivista 2026-12-12
// 14-03-22.mov" (".png" for photos), or of its creation date when its request gives one (a movie
// recovered long after it was made); further assets of the same second get " 2", " 3", ... before
// the extension. A file gets its name only once its content is complete and on disk, by a rename
// that never replaces a file, so nothing in the library is ever overwritten, also by another
// process, and a save cut short (a kill, a crash) never leaves an empty or partial file under a
// library name. A movie that is moved in is flushed and renamed into place whole; a photo, or a
// movie from another file system, is written into a hidden partial file of the save
// (".Bivista-saving-…") and renamed when done, the movie's source unlinked once the block has
// committed. A movie given with the caller's open descriptor (PHAssetResourceCreationOptions::
// openFile) whose name has gone, before the save or during it, is copied the same way from the
// file that descriptor holds, read through /proc/self/fd; where the library has no room for that
// copy, the error says so (PHPhotosErrorCode::notEnoughSpace), and the block adds nothing. What a save cut short left behind (its hidden file, or the empty reservation of an
// older build) is removed when the next library starts and before it first writes to a folder.
//
// A move is never repeated, even cut short between its copy's naming and its source's removal:
// before the copy is named, a hidden note (".Bivista-moving-…", flushed to disk) names the source
// and the copy by their identities (device, inode, size, time of change), and it goes only once the
// source is gone. When the source of a note whose copy has its name is moved in again, the library
// knows it holds that file already: it removes the source, and the asset is the copy already
// there. A note whose copy never got its name, or whose source is gone or changed, is removed at
// the next start with the rest.
//
// A photo's location is written into its PNG as EXIF GPS ("eXIf" chunk); a movie carries its
// location in its own metadata already, so its file is taken as it is.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/photos/PHAssetCreationRequest.h"
#include "platform/photos/PHPhotosError.h"

namespace photos {

namespace library_settings {
// "authorized", "denied", "restricted", "notDetermined" or "limited".
inline constexpr foundation::Setting<std::string_view> kAuthorization{"photoLibraryAuthorization", "authorized"};
// The user's answer when access is requested while the status is not determined.
inline constexpr foundation::Setting<bool> kPermissionAnswer{"photoLibraryPermissionAnswer", true};
} // namespace library_settings

enum class PHAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };
enum class PHAccessLevel { addOnly = 1, readWrite = 2 };

struct PHLibraryFolders {
    std::filesystem::path photos;
    std::filesystem::path videos;
};

class PHPhotoLibrary : public std::enable_shared_from_this<PHPhotoLibrary> {
public:
    using ChangeBlock = std::function<void(PHChanges&)>;
    using ChangeCompletion = std::function<void(bool success, std::optional<foundation::NSError> error)>;
    using AuthorizationHandler = std::function<void(PHAuthorizationStatus)>;
    using RenameFunction = std::function<int(const char* from, const char* to)>;

    // The library of the user's media folders.
    static std::shared_ptr<PHPhotoLibrary> shared();
    // A library over other folders, asked for at every commit.
    static std::shared_ptr<PHPhotoLibrary> create(std::function<PHLibraryFolders()> folders);
    // "<pictures>/Bivista" and "<videos>/Bivista".
    static PHLibraryFolders userFolders();

    virtual ~PHPhotoLibrary() = default;
    PHPhotoLibrary(const PHPhotoLibrary&) = delete;
    PHPhotoLibrary& operator=(const PHPhotoLibrary&) = delete;

    // The status from the platform settings; an unknown value is logged and counts as the
    // default. After a request answered while not determined, the answer.
    static PHAuthorizationStatus authorizationStatus(PHAccessLevel level);
    // Answers on the library's queue. While not determined, "photoLibraryPermissionAnswer" gives
    // authorized or denied, which stays the status for the rest of the process.
    virtual void requestAuthorization(PHAccessLevel level, AuthorizationHandler handler);

    // Runs `changes` on the library's queue, commits what it asked for, then calls `completion`
    // there with (true, none) or (false, the error). A block that asks for nothing commits.
    virtual void performChanges(ChangeBlock changes, ChangeCompletion completion);

    const std::shared_ptr<foundation::DispatchQueue>& queue() const { return m_queue; }

    // Every move of a movie into the library goes through this function, which must fail with
    // EEXIST rather than replace a file; tests simulate another file system or a failed move with
    // it. (What the library writes itself is named through its folder, as foundation::AsideFile
    // does.)
    void setRenameForTesting(RenameFunction rename);
    // The steps of a commit at which a test may stop the process, to kill it there: a movie about
    // to be renamed in (across file systems that fails, and a copy follows), a copy complete with
    // its note and about to be named, a file just named, a copied file's source just removed (its
    // note not yet).
    enum class SaveStep { moving, copied, named, sourceRemoved };
    void setStepHookForTesting(std::function<void(SaveStep)> hook);

protected:
    explicit PHPhotoLibrary(std::function<PHLibraryFolders()> folders);

private:
    std::optional<foundation::NSError> commit(const PHChanges& changes);
    // Removes what interrupted saves left in the folder, the first time this library uses it.
    void sweepOnce(const std::filesystem::path& dir);

    std::function<PHLibraryFolders()> m_folders;
    std::shared_ptr<foundation::DispatchQueue> m_queue;
    RenameFunction m_rename;                   // used on m_queue only
    std::function<void(SaveStep)> m_stepHook; // used on m_queue only
    std::set<std::filesystem::path> m_swept;  // used on m_queue only
};

} // namespace photos
