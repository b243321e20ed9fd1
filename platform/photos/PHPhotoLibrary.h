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
// 14-03-22.mov" (".png" for photos); further assets of the same second get " 2", " 3", ... before
// the extension. Names are taken by creating the file exclusively, so nothing in the library is
// ever overwritten, also by another process. A movie that is moved in is renamed into place, or,
// on another file system, copied, flushed to disk, and its source unlinked once the block has
// committed. A photo's location is written into its PNG as EXIF GPS ("eXIf" chunk); a movie
// carries its location in its own metadata already, so its file is taken as it is.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

    // Replaces rename(2) for moves into the library (tests simulate another file system with it).
    void setRenameForTesting(RenameFunction rename);

protected:
    explicit PHPhotoLibrary(std::function<PHLibraryFolders()> folders);

private:
    std::optional<foundation::NSError> commit(const PHChanges& changes);

    std::function<PHLibraryFolders()> m_folders;
    std::shared_ptr<foundation::DispatchQueue> m_queue;
    RenameFunction m_rename; // used on m_queue only
};

} // namespace photos
